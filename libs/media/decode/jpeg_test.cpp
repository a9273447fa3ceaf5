/*
 * Compares the JPEG decoder with a plain reference decode of the same generated files, byte for
 * byte. Fixtures are built in memory, so a test damages a file by cutting or patching its bytes
 * before decoding. Whole-image results are straight RGBA, while level results are premultiplied,
 * so a reference is premultiplied before it is compared with a level. The remaining tests cover
 * the limits on scans and working memory, the warning for data that ends early, and a colour
 * profile split over segments.
 */
#include "media/decode/jpeg.h"

#include <gtest/gtest.h>

#include "media/mip/level.h"
#include "media/testing/fixtures.h"
#include "media/testing/profiles.h"

namespace pelm::media {
namespace {

using testing::Bytes;
using testing::JpegSpec;

struct Case {
  const char* name;
  JpegSpec spec;
};

std::vector<Case> jpeg_table() {
  std::vector<Case> cases = {
      {"grey", {.width = 33, .height = 17, .components = 1}},
      {"4:4:4", {.width = 31, .height = 20, .subsampled = false}},
      {"4:2:0", {.width = 57, .height = 43}},
      {"4:2:0 one pixel", {.width = 1, .height = 1}},
      {"progressive", {.width = 64, .height = 37, .progressive = true}},
      {"progressive grey", {.width = 20, .height = 9, .components = 1, .progressive = true}},
      {"restart markers", {.width = 80, .height = 48, .restart_rows = 1}},
  };
  // Covers the eight orientation values in colour and in grey. The sides differ (23 x 14 and 9 x
  // 30), so a missed swap of width and height shows up in the size checks.
  for (uint8_t o = 1; o <= 8; ++o) {
    cases.push_back({"orientation", {.width = 23, .height = 14, .orientation = o, .seed = o}});
    cases.push_back({"grey orientation",
                     {.width = 9, .height = 30, .components = 1, .orientation = o, .seed = o}});
  }
  return cases;
}

TEST(JpegDecode, EqualsTurboJpegTurnedUpright) {
  for (const Case& c : jpeg_table()) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.spec.orientation));
    const Bytes jpg = testing::make_jpeg(c.spec);
    // A spec whose orientation is 0 is compared with the reference decoded as orientation 1,
    // pixels as stored.
    const uint8_t o = c.spec.orientation ? c.spec.orientation : 1;
    const testing::Plain want = testing::plain_jpeg(jpg, o);
    const auto got = decode_with(jpg, PIXEL_LIMIT);
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_EQ(got->width, want.width);
    ASSERT_EQ(got->height, want.height);
    ASSERT_EQ(got->rgba, want.rgba);
    EXPECT_TRUE(got->warnings.empty());
    EXPECT_EQ(probe(jpg, PIXEL_LIMIT), (std::pair{want.width, want.height}));
    const auto level0 = decode_level(jpg, PIXEL_LIMIT, testing::full_size);
    ASSERT_TRUE(level0) << level0.error().message;
    EXPECT_EQ(level0->width, want.width);
    // Level 0 has the full size but premultiplied pixels, so the straight reference goes through
    // premultiplied() first.
    ASSERT_EQ(level0->rgba, premultiplied(want.width, want.height, want.rgba)->rgba);
  }
}

TEST(JpegDecode, QuarterTurnSwapsSidesAndReadsTheLeftColumnUp) {
  const Bytes jpg = testing::make_jpeg({.width = 400, .height = 300, .orientation = 6});
  EXPECT_EQ(probe(jpg, PIXEL_LIMIT), (std::pair{300u, 400u}));
  const auto d = decode(jpg);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->width, 300u);
  const testing::Plain stored = testing::plain_jpeg(jpg, 1);
  for (uint32_t j = 0; j < 300; ++j) {
    // Upright pixel j of row 0 comes from stored row 299 - j. For j = 0 that is the bottom row, at
    // byte 299 * 400 * 4 = 478,400.
    const size_t from = (size_t{299 - j} * 400) * 4;  // stored column 0, bottom to top
    ASSERT_TRUE(std::equal(d->rgba.begin() + j * 4, d->rgba.begin() + j * 4 + 4,
                           stored.rgba.begin() + static_cast<ptrdiff_t>(from)));
  }
}

TEST(JpegDecode, TruncatedDataDecodesWithAWarning) {
  const Bytes whole = testing::make_jpeg({.width = 64, .height = 64});
  // Keeping two thirds of the file drops the end marker along with part of the scan data, while
  // the headers stay whole enough to decode.
  const Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(whole.size() * 2 / 3));
  const auto d = decode(cut);
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->warnings, std::vector<std::string>{TRUNCATED_WARNING});
  EXPECT_EQ(d->rgba, testing::plain_jpeg(cut, 1).rgba) << "missing rows decode grey, as plainly";
  const auto l = decode_level(cut, PIXEL_LIMIT, [](uint32_t, uint32_t) { return 1u; });
  ASSERT_TRUE(l);
  EXPECT_EQ(l->warnings, std::vector<std::string>{TRUNCATED_WARNING});
}

TEST(JpegDecode, ScansUpToTheLimit) {
  const Bytes hundred = testing::make_jpeg({.width = 16, .height = 16, .scans = 100});
  const auto ok = decode(hundred);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->rgba, testing::plain_jpeg(hundred, 1).rgba);
  const Bytes too_many = testing::make_jpeg({.width = 16, .height = 16, .scans = 101});
  // The limit is inclusive: 100 scans decode and 101 fail, with the same message from the whole
  // decode and from the level decode.
  for (const auto& r : {decode(too_many).error(),
                        decode_level(too_many, PIXEL_LIMIT, testing::full_size).error()}) {
    EXPECT_EQ(r.message, "jpeg: more than 100 scans");
  }
}

// The decoder's own working memory is capped: the coefficient buffers of a 16,384 x 16,384
// progressive colour file (1.5 GiB) are refused before anything is decoded.
TEST(JpegDecode, WorkingMemoryIsCapped) {
  Bytes jpg =
      testing::make_jpeg({.width = 16, .height = 16, .subsampled = false, .progressive = true});
  // Starts after the two-byte start-of-image marker and looks for FF C2, the frame header of a
  // progressive JPEG.
  size_t sof = 2;
  while (sof + 1 < jpg.size() && !(jpg[sof] == 0xFF && jpg[sof + 1] == 0xC2)) ++sof;
  ASSERT_LT(sof + 8, jpg.size());
  // The frame header holds marker (2 bytes), length (2) and precision (1), so height sits at
  // offset 5 and width at 7. Both become 0x4000 = 16384, and three components of 16384 * 16384
  // two-byte coefficients need 1.5 GiB, above the 1 GiB cap.
  for (size_t at : {sof + 5, sof + 7}) {
    jpg[at] = 0x40;
    jpg[at + 1] = 0x00;
  }
  const auto d = decode(jpg);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message, "jpeg: Backing store not supported");
  // Probing still succeeds, because the size is in the header and no coefficient buffers are
  // needed to read it.
  EXPECT_EQ(probe(jpg, PIXEL_LIMIT), (std::pair{16384u, 16384u}));
}

TEST(JpegDecode, ProfileIsAssembledFromItsSegments) {
  // A profile larger than one marker segment arrives in several APP2 segments.
  Bytes profile = testing::rgb_profile(testing::ToneKind::Table, 0, testing::Gamut::Wide);
  // A segment's 16-bit length leaves room for at most 65,519 profile bytes after the ICC header,
  // so 150,000 bytes need at least three segments.
  profile.resize(150000, 0x5A);
  const auto d = decode(testing::make_jpeg({.icc = profile}));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->icc, profile);
}

}  // namespace
}  // namespace pelm::media
