/*
 * Checks that damaged, oversized and unsupported images fail with the exact text expected, from
 * whole and level decoding alike. Most inputs are valid images built in memory and then patched in
 * a few bytes, so each case breaks one thing. Further tests pin down when the level chooser is
 * called and run stored fixtures through decode, decode_level and probe.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "media/decode/decode.h"
#include "media/decode/png.h"
#include "media/testing/fixtures.h"

namespace pelm::media {
namespace {

using testing::Bytes;

// Takes the image by value, so the caller's copy stays intact for the next case. at() throws for
// an offset past the end instead of writing outside the buffer.
Bytes patched(Bytes b, size_t at, std::initializer_list<uint8_t> values) {
  for (uint8_t v : values) b.at(at++) = v;
  return b;
}

size_t find_marker(const Bytes& b, uint8_t marker) {
  // Starts at 2 to step over the start-of-image marker. An absent marker gives b.size(), and
  // patching at an offset from there throws rather than changing some unrelated byte.
  for (size_t i = 2; i + 1 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == marker) return i;
  }
  return b.size();
}

Bytes fixture(const char* name) {
  // A file that cannot be opened gives empty bytes, so callers must check for that before they
  // judge the decoder.
  std::ifstream in(std::string(PELM_TESTDATA) + "/decode/testdata/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The error text of every entry point that fails for this input.
std::vector<std::string> errors(const Bytes& b, uint64_t limit = PIXEL_LIMIT) {
  // An entry point that succeeds adds nothing, so one unexpected success leaves a single text
  // where the test compares against two.
  std::vector<std::string> out;
  if (auto d = decode_with(b, limit); !d) out.push_back(d.error().message);
  if (auto l = decode_level(b, limit, testing::full_size); !l) out.push_back(l.error().message);
  return out;
}

TEST(DecodeFailures, EveryTextComesFromASmallFixture) {
  const Bytes png = testing::make_png({6, 5, 2, 8});
  const Bytes jpg = testing::make_jpeg({.width = 40, .height = 30});
  // 0xC0 marks a baseline frame header. After the two marker bytes and two length bytes come the
  // precision at +4, the height at +5 and the width at +7, which the patches below rely on.
  const size_t sof = find_marker(jpg, 0xC0);
  const std::string unsupported_text = "unsupported image format (only PNG and JPEG are decoded)";
  struct Case {
    const char* name;
    Bytes bytes;
    uint64_t limit;
    std::string text;
    std::string level_text = {};  // when decode_level says something else
  };
  // The limits are missed narrowly: 40 x 30 is 1200 against 1199, and 16385 x 16384 is 16,384
  // pixels over PIXEL_LIMIT. Offset 29 is the IHDR checksum, after 8 signature, 4 length, 4 type
  // and 13 data bytes.
  const std::vector<Case> cases = {
      {"GIF", {'G', 'I', 'F', '8', '9', 'a'}, PIXEL_LIMIT, unsupported_text},
      {"one byte", {0xFF}, PIXEL_LIMIT, unsupported_text},
      {"empty", {}, PIXEL_LIMIT, unsupported_text},
      {"png limit", testing::with_png_size(png, 16385, 16384), PIXEL_LIMIT,
       "png: 16385x16384 exceeds the 268435456 pixel limit"},
      {"jpeg limit", jpg, 1199, "jpeg: 40x30 exceeds the 1199 pixel limit"},
      {"png signature", patched(png, 4, {0, 0, 0, 0}), PIXEL_LIMIT,
       "png: PNG file corrupted by ASCII conversion"},
      {"png header crc", patched(png, 29, {0, 0, 0, 0}), PIXEL_LIMIT, "png: IHDR: CRC error"},
      {"png too large", testing::with_png_size(png, 0x7FFFFFFF, 0x7FFFFFFF),
       std::numeric_limits<uint64_t>::max(), "png: image too large",
       "png: bad size 2147483647x2147483647"},
      {"png rows missing", testing::with_png_size(png, 6, 9), PIXEL_LIMIT, "png: short image data"},
      {"png cut short", Bytes(png.begin(), png.end() - 30), PIXEL_LIMIT, "png: short image data"},
      {"jpeg precision", patched(jpg, sof + 4, {12}), PIXEL_LIMIT,
       "jpeg: Unsupported JPEG data precision 12"},
      {"jpeg side", patched(jpg, sof + 5, {0x40, 0x01}), PIXEL_LIMIT,
       "jpeg: Maximum supported image dimension is 16384 pixels"},
      {"jpeg three bytes", {0xFF, 0xD8, 0xFF}, PIXEL_LIMIT, "jpeg: no header"},
      {"jpeg tables only", {0xFF, 0xD8, 0xFF, 0xD9}, PIXEL_LIMIT, "jpeg: no header"},
      {"jpeg cmyk", testing::make_jpeg({.width = 8, .height = 8, .components = 4}), PIXEL_LIMIT,
       "jpeg: unexpected output colorspace CMYK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string level = c.level_text.empty() ? c.text : c.level_text;
    EXPECT_EQ(errors(c.bytes, c.limit), (std::vector<std::string>{c.text, level}));
  }
  // A JPEG side above 16,384 fails even under the pixel limit.
  const Bytes tall = patched(jpg, sof + 5, {0x40, 0x01, 0x00, 0x01});
  // The patch sets height 0x4001 = 16,385 and width 1, so the pixel count is tiny and just the
  // side check can refuse it.
  EXPECT_EQ(probe(tall, PIXEL_LIMIT).error().message,
            "jpeg: Maximum supported image dimension is 16384 pixels");
  // Exactly 16,384 x 16,384 passes the limit.
  EXPECT_TRUE(probe(testing::with_png_size(png, 16384, 16384), PIXEL_LIMIT));
}

TEST(DecodeFailures, LevelThatCannotBeSetUp) {
  // A 536,870,912-pixel row passes a raised limit, but no level that wide can be built.
  const Bytes wide = testing::with_png_size(testing::make_png({1, 1}), 536870912, 1);
  int calls = 0;
  const auto r = decode_level(wide, uint64_t{1} << 30, [&](uint32_t w, uint32_t h) {
    ++calls;
    EXPECT_EQ(w, 536870912u);
    EXPECT_EQ(h, 1u);
    return 0u;
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "png: bad size 536870912x1");
  // The chooser has to answer before the level can be set up, so it has run once by the time that
  // fails.
  EXPECT_EQ(calls, 1);
}

TEST(DecodeFailures, ChooserIsNotCalledForEarlyFailures) {
  int calls = 0;
  const auto chooser = [&](uint32_t, uint32_t) { return uint32_t(++calls); };
  EXPECT_FALSE(decode_level(Bytes{0xFF, 0xD8, 0xFF}, PIXEL_LIMIT, chooser));
  // 4 x 4 is 16 pixels, one above the limit of 15, so the size check fails first.
  EXPECT_FALSE(decode_level(testing::make_png({4, 4}), 15, chooser));
  EXPECT_EQ(calls, 0);
}

// Inputs the fuzz targets found or that exercise the decoders' error paths; each must fail or
// decode, never crash.
TEST(DecodeFailures, StoredFixturesNeverCrash) {
  for (const char* name : {"truncated.jpg", "progressive.jpg", "interlaced.png", "palette.png",
                           "icc.png", "exif6.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes b = fixture(name);
    ASSERT_FALSE(b.empty());
    const auto d = decode(b);
    const auto l = decode_level(b, PIXEL_LIMIT, [](uint32_t, uint32_t) { return 2u; });
    const auto p = probe(b, PIXEL_LIMIT);
    EXPECT_TRUE(d && l && p);
  }
}

}  // namespace
}  // namespace pelm::media
