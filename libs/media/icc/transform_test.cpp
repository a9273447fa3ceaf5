/*
 * Checks the ICC parser and the converter on profiles assembled in memory. ProfileBuilder lays out
 * header, tag table and tag data, and tag_bytes, xyz and basic supply the pieces. The parsing
 * tests change one tag, header field or table byte at a time and expect a refusal or a working
 * fallback. The conversion tests then run pixels through a Transform, and the last one compares a
 * whole colour grid with the output of testing::lcms_to_srgb.
 */
#include "media/icc/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "media/testing/profiles.h"

namespace pelm::media {
namespace {

using testing::Bytes;
using testing::Gamut;
using testing::ToneKind;

// A profile builder for malformed cases: a 128-byte header and a tag table pointing at the tags.
struct ProfileBuilder {
  std::string space = "RGB ";
  std::string pcs = "XYZ ";
  std::vector<std::pair<std::string, Bytes>> tags;

  // Writes the 128-byte header, the tag count at 128, 12-byte table entries from 132, then the tag
  // data back to back without padding. With the six tags of basic the data starts at 132 + 72 =
  // 204, so a 20-byte first tag puts the second at 224.
  Bytes build() const {
    Bytes p(128, 0);
    // Four bytes are copied whatever the string's length, so space and pcs must keep four
    // characters, padding included.
    std::memcpy(p.data() + 16, space.data(), 4);
    std::memcpy(p.data() + 20, pcs.data(), 4);
    put32(p, static_cast<uint32_t>(tags.size()));
    const size_t table_end = 132 + 12 * tags.size();
    size_t at = table_end;
    // Tag data is gathered apart because the whole table has to precede it; `at` runs ahead to
    // give each entry its final offset.
    Bytes data;
    for (const auto& [sig, bytes] : tags) {
      p.insert(p.end(), sig.begin(), sig.end());
      put32(p, static_cast<uint32_t>(at));
      put32(p, static_cast<uint32_t>(bytes.size()));
      data.insert(data.end(), bytes.begin(), bytes.end());
      at += bytes.size();
    }
    p.insert(p.end(), data.begin(), data.end());
    return p;
  }
  static void put32(Bytes& b, uint32_t v) {
    // Most significant byte first: 0x01020304 is appended as 1, 2, 3, 4.
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (24 - 8 * k)));
  }
};

// Four type characters, four zero bytes, then big-endian words, so the first word (the count of a
// "curv", the function type of a "para") sits at byte 8.
Bytes tag_bytes(const char* type, std::initializer_list<uint32_t> words_after) {
  Bytes b(type, type + 4);
  b.insert(b.end(), 4, 0);
  for (uint32_t w : words_after) ProfileBuilder::put32(b, w);
  return b;
}

Bytes xyz(double x, double y, double z) {
  auto fx = [](double v) {
    // Signed 16.16 fixed point: 0.4361 becomes 28580. Going through int32_t keeps negative values
    // as two's complement.
    return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536)));
  };
  return tag_bytes("XYZ ", {fx(x), fx(y), fx(z)});
}

// A valid matrix-and-curves profile with one exchangeable red curve tag.
ProfileBuilder basic(Bytes red_curve) {
  ProfileBuilder b;
  // rXYZ must stay first: its table entry then begins at byte 132, with the offset at 136 and the
  // size at 140, which the tests that patch raw bytes rely on.
  b.tags = {{"rXYZ", xyz(0.4361, 0.2225, 0.0139)}, {"gXYZ", xyz(0.3851, 0.7169, 0.0971)},
            {"bXYZ", xyz(0.1431, 0.0606, 0.7141)}, {"rTRC", std::move(red_curve)},
            {"gTRC", tag_bytes("curv", {0})},      {"bTRC", tag_bytes("curv", {0})}};
  return b;
}

TEST(IccCurve, ParsesEachTagKind) {
  Bytes gamma = tag_bytes("curv", {1});
  // The single entry is 8.8 fixed point: 0x0233 is 563, and 563 / 256 = 2.19921875.
  gamma.insert(gamma.end(), {0x02, 0x33});
  const auto g = curve(basic(gamma).build(), {'r', 'T', 'R', 'C'});
  ASSERT_TRUE(g);
  EXPECT_EQ(std::get<GammaCurve>(*g).exponent, 2.19921875);

  const auto identity = curve(basic(tag_bytes("curv", {0})).build(), {'r', 'T', 'R', 'C'});
  ASSERT_TRUE(identity);
  EXPECT_TRUE(std::get<TableCurve>(*identity).entries.empty());
  EXPECT_DOUBLE_EQ(sample(*identity, 0.3), 0.3);

  Bytes table = tag_bytes("curv", {3});
  // Three 16-bit entries: 0, 32768 and 65535. At x = 0.25 the table position is 0.25 x 2 = 0.5,
  // half of the way from entry 0 to entry 1.
  table.insert(table.end(), {0, 0, 0x80, 0x00, 0xFF, 0xFF});
  const auto t = curve(basic(table).build(), {'r', 'T', 'R', 'C'});
  ASSERT_TRUE(t);
  EXPECT_NEAR(sample(*t, 0.25), 32768 / 65535.0 / 2, 1e-12);  // halfway into the first segment
}

TEST(IccCurve, RefusesShortOrUnknownTags) {
  // 1024 entries need 12 + 2048 bytes, and the tag gets 600.
  Bytes short_table = tag_bytes("curv", {1024});
  short_table.resize(600);
  Bytes para3 = tag_bytes("para", {3u << 16});  // type 3 needs 32 bytes
  para3.resize(28);
  // At 40 bytes this tag is long enough even for type 4 with its seven parameters, so only the
  // unknown type number can cause the refusal.
  Bytes para5 = tag_bytes("para", {5u << 16, 0, 0, 0, 0, 0, 0, 0});
  Bytes gamma_short = tag_bytes("curv", {1});
  const std::vector<Bytes> refused = {short_table, para3, para5, gamma_short,
                                      tag_bytes("mft2", {})};
  for (const auto& tag : refused) {
    // The green and blue curves follow the red one in the data, so bytes exist past the end of a
    // short tag. The length check must use the tag's own size, not the end of the profile.
    const Bytes profile = basic(tag).build();
    EXPECT_FALSE(curve(profile, {'r', 'T', 'R', 'C'}));
    EXPECT_FALSE(Transform::from_icc(profile)) << "the whole profile is refused";
  }
}

TEST(IccTransform, RefusesProfilesOfOtherKinds) {
  ProfileBuilder grey = basic(tag_bytes("curv", {0}));
  grey.space = "GRAY";
  ProfileBuilder cmyk = grey;
  cmyk.space = "CMYK";
  ProfileBuilder lab = basic(tag_bytes("curv", {0}));
  lab.pcs = "Lab ";
  ProfileBuilder lut_only;
  lut_only.tags = {{"A2B0", tag_bytes("mft2", {0, 0, 0})}};
  Bytes short_profile = basic(tag_bytes("curv", {0})).build();
  // The tag count fills bytes 128 to 131, so 131 bytes cut off its last byte.
  short_profile.resize(131);
  for (const Bytes& p :
       {grey.build(), cmyk.build(), lab.build(), lut_only.build(), short_profile}) {
    EXPECT_FALSE(Transform::from_icc(p));
  }
  // The unmodified builder output is accepted, which ties the refusals above to the fields that
  // were changed.
  EXPECT_TRUE(Transform::from_icc(basic(tag_bytes("curv", {0})).build()));
}

TEST(IccTransform, TagsOutsideTheProfileAreAbsent) {
  Bytes p = basic(tag_bytes("curv", {0})).build();
  // Point rXYZ's offset near 2^32 so that offset + size would wrap in 32 bits.
  Bytes wrapped = p;
  for (int k = 0; k < 4; ++k) wrapped[136 + k] = 0xFF;
  wrapped[140] = wrapped[141] = wrapped[142] = 0;
  // Offset 0xFFFFFFFF plus size 32 would wrap to 31 in 32-bit arithmetic and seem to lie inside
  // the profile.
  wrapped[143] = 0x20;
  EXPECT_FALSE(Transform::from_icc(wrapped));
  // A second, valid rXYZ entry after a broken one still counts.
  ProfileBuilder twice = basic(tag_bytes("curv", {0}));
  twice.tags.insert(twice.tags.begin(), {"rXYZ", xyz(0.4361, 0.2225, 0.0139)});
  Bytes t = twice.build();
  t[136] = 0x7F;  // the first entry's offset now lies far outside
  EXPECT_TRUE(Transform::from_icc(t));
  // A tag count far beyond the table reads no further than the profile.
  Bytes many = p;
  // The count becomes 0xFF000006 while the table still has six entries.
  many[128] = 0xFF;
  EXPECT_NO_FATAL_FAILURE((void)Transform::from_icc(many));
}

TEST(IccTransform, SrgbIsIdentityAndOthersAreNot) {
  const auto srgb = Transform::from_icc(testing::srgb_profile());
  ASSERT_TRUE(srgb);
  EXPECT_TRUE(srgb->is_identity());
  const auto built =
      Transform::from_icc(testing::rgb_profile(ToneKind::Parametric, 3, Gamut::Srgb));
  ASSERT_TRUE(built);
  EXPECT_TRUE(built->is_identity());
  // Each profile departs from the accepted one in a single respect: the first in its gamut, the
  // second in its tone curve. Either alone must make is_identity false.
  for (const Bytes& p : {testing::rgb_profile(ToneKind::Parametric, 3, Gamut::Wide),
                         testing::rgb_profile(ToneKind::Gamma, 0, Gamut::Srgb)}) {
    const auto t = Transform::from_icc(p);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->is_identity());
  }
}

TEST(IccTransform, SwappedColorantsSwapRedAndBlueAndKeepAlpha) {
  const auto t = Transform::from_icc(testing::swapped_profile());
  ASSERT_TRUE(t);
  // Two whole pixels and two spare bytes.
  Bytes px = {255, 0, 0, 128, 1, 2, 3, 4, 9, 9};
  t->apply(px);
  EXPECT_EQ(Bytes(px.begin(), px.begin() + 4), (Bytes{0, 0, 255, 128}));
  EXPECT_EQ(px[7], 4);
  EXPECT_EQ(px[8], 9) << "a trailing partial pixel stays";
  EXPECT_EQ(px[9], 9);
}

TEST(IccTransform, OutOfRangeValuesClampAndNonNumbersEncodeAsBlack) {
  Transform t;
  // The curves return 2 for any input byte, so the channels come to 2, -2 and 1, which clamp to 1,
  // 0 and 1 and encode as 255, 0 and 255.
  t.matrix = {1, 0, 0, 0, -1, 0, 0, 0, 0.5};
  for (auto& c : t.curves) c.fill(2.0f);
  Bytes px = {10, 20, 30, 40};
  t.apply(px);
  EXPECT_EQ(px, (Bytes{255, 0, 255, 40}));
  for (auto& c : t.curves) c.fill(std::nanf(""));
  t.apply(px);
  EXPECT_EQ(px, (Bytes{0, 0, 0, 40}));
}

// The colour grid: a 17x17x17 cube and all 256 greys.
Bytes grid_pixels() {
  Bytes px;
  for (int r = 0; r < 17; ++r) {
    for (int g = 0; g < 17; ++g) {
      for (int b = 0; b < 17; ++b) {
        // Steps of 16 end at 256, which would wrap to 0 as a byte, so the last level is capped at
        // 255.
        auto level = [](int i) { return static_cast<uint8_t>(std::min(255, i * 16)); };
        // Alpha varies with red, from 0 to 240, so that a converter writing a constant alpha would
        // be noticed.
        px.insert(px.end(), {level(r), level(g), level(b), static_cast<uint8_t>(r * 15)});
      }
    }
  }
  for (int v = 0; v < 256; ++v) {
    const auto g = static_cast<uint8_t>(v);
    px.insert(px.end(), {g, g, g, 255});
  }
  return px;
}

TEST(IccTransform, MatchesLcmsWithinOneLevel) {
  struct Case {
    const char* name;
    Bytes profile;
  };
  std::vector<Case> cases = {
      {"sRGB", testing::srgb_profile()},
      {"gamma 2.2 curv", testing::rgb_profile(ToneKind::Gamma, 0, Gamut::Wide)},
      {"1024-entry table", testing::rgb_profile(ToneKind::Table, 0, Gamut::Wide)}};
  for (int type = 0; type <= 4; ++type) {
    // These five cases share a name, so the index in the trace tells them apart: #3 is type 0 and
    // #7 is type 4.
    cases.push_back({"parametric", testing::rgb_profile(ToneKind::Parametric, type, Gamut::Wide)});
  }
  const Bytes grid = grid_pixels();
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(std::string(cases[k].name) + " #" + std::to_string(k));
    const auto t = Transform::from_icc(cases[k].profile);
    ASSERT_TRUE(t);
    // apply works in place, so each case starts from a fresh copy of the grid.
    Bytes ours = grid;
    t->apply(ours);
    const Bytes want = testing::lcms_to_srgb(cases[k].profile, grid);
    size_t off_by_more = 0;
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      if (i % 4 == 3) {
        ASSERT_EQ(ours[i], grid[i]) << "alpha is never touched";
        continue;
      }
      const int d = std::abs(int{ours[i]} - int{want[i]});
      worst = std::max(worst, d);
      off_by_more += d > 1;
    }
    const size_t samples = ours.size() / 4 * 3;
    // At most one colour sample in a thousand may differ by more than one level. The grid has 4913
    // + 256 = 5169 pixels, or 15507 samples, which allows 15 of them, and none may be off by more
    // than 2.
    EXPECT_LE(off_by_more * 1000, samples) << off_by_more << " of " << samples;
    EXPECT_LE(worst, 2);
  }
}

}  // namespace
}  // namespace pelm::media
