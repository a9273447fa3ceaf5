/*
 * Tests stream decoding, from hand-written bytes and from encoded deltas, and the size check on
 * raw images. The helpers header and record build streams whose count or opcode may be wrong but
 * whose body length is right; a wrong length is spelled out in hex. Framing cases run in both
 * modes, since an unknown opcode or unread body bytes are errors only when strict. Comparisons of
 * whole Delta values rely on their equality taking doubles by bit pattern.
 */
#include "doc/delta/delta.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "doc/delta/testing/bytes.h"
#include "doc/delta/testing/mirror.h"
#include "doc/delta/testing/stream.h"

namespace pelm::doc::delta {
namespace {

using testing::cat;
using testing::hex;

// The bytes are PELM, version 2, a reserved zero and a record count of zero, the numbers
// little-endian.
const Bytes HEADER_0 = hex("50 45 4C 4D 02 00 00 00 00 00 00 00");

// The count is written as given, so a case can claim more records than follow.
Bytes header(uint32_t count) {
  Bytes b;
  testing::enc_header(b, count);
  return b;
}

Bytes record(uint8_t op, const Bytes& body) {
  Bytes b{op};
  put_u32(b, static_cast<uint32_t>(body.size()));
  return cat({b, body});
}

// Decodes strictly and leniently and checks both against the expectation.
struct StreamCase {
  const char* what;
  Bytes stream;
  std::optional<DeltaError> strict;   // none: decodes
  std::optional<DeltaError> lenient;  // none: decodes
};

TEST(DeltaStream, HeaderAndFramingFaults) {
  // Id 5 in eight little-endian bytes, the whole body of a Delete.
  const Bytes del_body = hex("05 00 00 00 00 00 00 00");
  // Four bytes decide the magic and six the version, so a bad version is reported even when the
  // rest of the header is absent. 1,000 records need at least 5,000 bytes, and only 8 follow. The
  // last case ends its body with a count of 4,294,967,295, which gives a length error rather than
  // truncation because body readers are bounded.
  const StreamCase cases[] = {
      {"empty header", HEADER_0, {}, {}},
      {"one byte after the header", cat({HEADER_0, hex("00")}), DeltaError::trailing(),
       DeltaError::trailing()},
      {"version 3, short", hex("50 45 4C 4D 03 00"), DeltaError::bad_version(3),
       DeltaError::bad_version(3)},
      {"5 bytes of magic", hex("50 45 4C 4D 02"), DeltaError::truncated(), DeltaError::truncated()},
      {"5 bytes of junk", hex("50 45 4C 4E 02"), DeltaError::bad_magic(), DeltaError::bad_magic()},
      {"3 bytes", hex("50 45 4C"), DeltaError::truncated(), DeltaError::truncated()},
      {"1,000 records in 20 bytes", cat({header(1000), Bytes(8, 0)}), DeltaError::truncated(),
       DeltaError::truncated()},
      {"opcode 0", cat({header(1), record(0, hex("AA"))}), DeltaError::opcode(0), {}},
      {"opcode 9", cat({header(1), record(9, {})}), DeltaError::opcode(9), {}},
      {"delete of 7 bytes", cat({header(1), record(2, hex("05 00 00 00 00 00 00"))}),
       DeltaError::truncated(), DeltaError::truncated()},
      {"delete of 9 bytes",
       cat({header(1), record(2, cat({del_body, hex("00")}))}),
       DeltaError::trailing(),
       {}},
      {"clear with a 1-byte body",
       cat({header(1), record(8, hex("00"))}),
       DeltaError::trailing(),
       {}},
      {"body longer than the stream", cat({header(1), hex("02 09 00 00 00 05")}),
       DeltaError::truncated(), DeltaError::truncated()},
      {"upsert parent tag 2", cat({header(1), record(1, hex("01 00 00 00 00 00 00 00 02"))}),
       DeltaError::tag("option", 2), DeltaError::tag("option", 2)},
      {"four billion strings in an extra list",
       cat({header(1), record(1, cat({hex("01 00 00 00 00 00 00 00 00 00 00 00 00"),
                                      Bytes(4 * 8 + 8 + 2 + 6 * 8, 0),     // geometry
                                      hex("03"), Bytes(3 + 6 + 5 * 4, 0),  // up to the images
                                      hex("FF FF FF FF")}))}),
       DeltaError::length(), DeltaError::length()},
  };
  for (const StreamCase& c : cases) {
    for (bool strict : {true, false}) {
      auto got = decode_inner(c.stream, strict);
      const auto& want = strict ? c.strict : c.lenient;
      if (want) {
        ASSERT_FALSE(got) << c.what << (strict ? " (strict)" : " (lenient)");
        EXPECT_EQ(got.error(), *want) << c.what << ": " << got.error().message();
      } else {
        EXPECT_TRUE(got) << c.what << (strict ? " (strict)" : " (lenient)") << ": "
                         << got.error().message();
      }
    }
  }
  EXPECT_EQ(decode_inner(cat({HEADER_0, hex("00")}), true).error().message(),
            "unexpected bytes after the end of a record or stream");
}

TEST(DeltaStream, LenientDecodingListsSkippedAndTrailingRecords) {
  // Opcodes 0 and 9 are unknown; the Delete has one byte after its id, and the Clear has one byte
  // where it reads none.
  const Bytes stream =
      cat({header(4), record(0, hex("AA BB")), record(2, hex("05 00 00 00 00 00 00 00 00")),
           record(9, {}), record(8, hex("01"))});
  auto d = decode_lenient(stream);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->skipped, (std::vector<uint8_t>{0, 9}));
  EXPECT_EQ(d->trailing, (std::vector<uint8_t>{2, 8}));
  ASSERT_EQ(d->deltas.size(), 2u);
  EXPECT_EQ(d->deltas[0], Delta(Delta::Delete{Id{5}}));
  EXPECT_EQ(d->deltas[1], Delta(Delta::Clear{}));
}

TEST(DeltaStream, EveryDeltaKindDecodes) {
  Element el(Id{3}, ElementKind::Rect{});
  el.fills.push_back(FillLayer{.paint = Paint::Image{ImageFill{.src = "a.png"}}});
  // Upserting 3 before 4 puts the parent ahead of its child, and the Image takes its id from the
  // source named in the fill.
  const std::vector<Delta> deltas{
      Delta::Clear{},
      Delta::Upsert{Id{3}, std::nullopt, 0, ElementPayload::build(el, nullptr, IDENTITY)},
      Delta::Upsert{Id{4}, Id{3}, 0,
                    ElementPayload::build(Element(Id{4}, ElementKind::Text{}), nullptr, IDENTITY)},
      Delta::Reparent{Id{4}, std::nullopt, 1},
      Delta::Transform{Id{3}, Matrix{1, 0, 0, 1, 5, 6}},
      Delta::Camera{1, 2, 3},
      Delta::Viewport{800, 600, 2},
      Delta::Image{image_id("a.png"), 1, 1, ImageFormat::Rgba8, {1, 2, 3, 4}},
      Delta::Delete{Id{4}},
  };
  const Bytes stream = testing::encode_stream(deltas);
  for (bool strict : {true, false}) {
    auto d = decode_inner(stream, strict);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(d->deltas, deltas);
    EXPECT_TRUE(d->skipped.empty() && d->trailing.empty());
  }
  // Index 12 is the first byte after the 12-byte header, thus the opcode of the first record, and
  // Clear heads the list.
  EXPECT_EQ(stream[12], 8) << "Clear is opcode 8";
}

TEST(DeltaStream, DeltasWithUnresolvedTokenValuesEqualThemselves) {
  Element el(Id{1}, ElementKind::Rect{});
  // A NaN, which ordinary double comparison would find unequal even to itself.
  el.opacity = Bound<double>{std::bit_cast<double>(0x7ff8000000000001ULL), "alpha"};
  const Delta a =
      Delta::Upsert{Id{1}, std::nullopt, 0, ElementPayload::build(el, nullptr, IDENTITY)};
  EXPECT_EQ(a, a);
  // The two zeros are equal as doubles and differ only in the sign bit.
  EXPECT_NE(Delta(Delta::Camera{0, 0, 1}), Delta(Delta::Camera{-0.0, 0, 1}));
  EXPECT_EQ(Delta(Delta::Transform{Id{1}, {1, 0, 0, 1, NAN, 0}}),
            Delta(Delta::Transform{Id{1}, {1, 0, 0, 1, NAN, 0}}));
}

TEST(DeltaImage, RawPixelsMustCoverTheirSize) {
  // In 32-bit arithmetic 65536 × 65536 would wrap to 0 pixels and UINT32_MAX squared to 1, so 0
  // and 16 bytes would seem enough. The Png row passes with 3 bytes because only Rgba8 is
  // measured.
  struct Case {
    uint32_t w, h;
    ImageFormat format;
    size_t bytes;
    bool ok;
  } cases[] = {
      {2, 2, ImageFormat::Rgba8, 16, true},
      {2, 2, ImageFormat::Rgba8, 15, false},
      {0, 0, ImageFormat::Rgba8, 0, true},
      {65536, 65536, ImageFormat::Rgba8, 0, false},  // 2^34 bytes: no 32-bit wrap to 0
      {UINT32_MAX, UINT32_MAX, ImageFormat::Rgba8, 16, false},
      {0, 0, ImageFormat::Png, 3, true},
  };
  for (const Case& c : cases) {
    const Delta::Image img{7, c.w, c.h, c.format, std::vector<uint8_t>(c.bytes)};
    EXPECT_EQ(image_bytes_complete(img), c.ok) << c.w << "x" << c.h << " in " << c.bytes;
    testing::SceneMirror m;
    // The mirror must accept the image exactly when the check above does.
    EXPECT_EQ(m.apply(Delta(img)).has_value(), c.ok);
  }
}

}  // namespace
}  // namespace pelm::doc::delta
