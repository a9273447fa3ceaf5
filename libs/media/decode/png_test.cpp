/*
 * Checks PNG decoding against images built in memory by the fixtures, so expected pixels come from
 * a second, plain reader and not from stored files. The same PNG goes through the whole-image
 * decode, which yields straight RGBA, and through the level decode, which yields premultiplied
 * RGBA. Further tests pin down alpha, probing, the ICC profile and its size cap, and the row
 * expansion helper. The tests share no state.
 */
#include "media/decode/png.h"

#include <gtest/gtest.h>

#include "media/mip/level.h"
#include "media/testing/fixtures.h"
#include "media/testing/profiles.h"

namespace pelm::media {
namespace {

using testing::Bytes;
using testing::PngSpec;

// One PNG colour type with the bit depths to try. `trns` is false for types 4 and 6, since PNG
// forbids a tRNS chunk where pixels already carry alpha.
struct Format {
  int colour_type;
  std::vector<int> depths;
  bool trns;
};

// Every colour type and bit depth, with and without tRNS, interlaced and not, small to odd sizes.
TEST(PngDecode, EqualsAPlainLibpngRead) {
  const std::vector<Format> formats = {{0, {1, 2, 4, 8, 16}, true},
                                       {2, {8, 16}, true},
                                       {3, {1, 2, 4, 8}, true},
                                       {4, {8, 16}, false},
                                       {6, {8, 16}, false}};
  // 1x1 leaves most Adam7 passes empty, and a width of 9 at depth 1 needs a second, partly filled
  // byte. The largest has 257 * 131 = 33667 pixels, well below PIPELINE_PIXELS.
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {3, 2}, {9, 17}, {257, 131}};
  int cases = 0;
  for (const Format& f : formats) {
    for (int depth : f.depths) {
      for (bool trns : {false, true}) {
        if (trns && !f.trns) continue;
        for (bool interlaced : {false, true}) {
          for (auto [w, h] : sizes) {
            const PngSpec spec{w,          h,    f.colour_type, depth,
                               interlaced, trns, std::nullopt,  uint64_t(w * 31 + h + depth)};
            // The assertions sit in nested loops, so the trace is what tells which combination
            // failed.
            SCOPED_TRACE("type " + std::to_string(f.colour_type) + " depth " +
                         std::to_string(depth) + (trns ? " tRNS" : "") +
                         (interlaced ? " interlaced " : " ") + std::to_string(w) + "x" +
                         std::to_string(h));
            const Bytes png = testing::make_png(spec);
            const testing::Plain want = testing::plain_png(png);
            const auto got = decode_with(png, PIXEL_LIMIT);
            // ASSERT and not EXPECT, because the following lines dereference the result.
            ASSERT_TRUE(got) << got.error().message;
            ASSERT_EQ(got->width, w);
            ASSERT_EQ(got->height, h);
            ASSERT_EQ(got->rgba, want.rgba);
            EXPECT_TRUE(got->warnings.empty());
            EXPECT_FALSE(got->icc);
            const auto level0 = decode_level(png, PIXEL_LIMIT, testing::full_size);
            ASSERT_TRUE(level0) << level0.error().message;
            // The level decode returns premultiplied pixels, so the straight reference is
            // premultiplied before the comparison.
            ASSERT_EQ(level0->rgba, premultiplied(w, h, want.rgba)->rgba);
            ++cases;
          }
        }
      }
    }
  }
  // Sizes times interlacing times depths with tRNS variants: 4 * 2 * (10 + 4 + 8 + 2 + 2) = 208. A
  // combination skipped by mistake would change the count.
  EXPECT_EQ(cases, 4 * 2 * (5 * 2 + 2 * 2 + 4 * 2 + 2 + 2));
}

TEST(PngDecode, AlphaComesFromTransparencyAndSixteenBitGreyIsOpaque) {
  const Bytes palette = testing::make_png({4, 4, 3, 8, false, true});
  const auto p = decode(palette);
  ASSERT_TRUE(p);
  bool varied = false;
  // Alpha is every fourth byte from index 3. One value other than 255 is enough, as a decode that
  // ignored tRNS would leave them all opaque.
  for (size_t i = 3; i < p->rgba.size(); i += 4) varied |= p->rgba[i] != 255;
  EXPECT_TRUE(varied) << "tRNS entries become per-pixel alpha";

  const auto grey16 = decode(testing::make_png({5, 2, 0, 16}));
  ASSERT_TRUE(grey16);
  for (size_t i = 0; i < grey16->rgba.size(); i += 4) {
    ASSERT_EQ(grey16->rgba[i], grey16->rgba[i + 1]);
    ASSERT_EQ(grey16->rgba[i + 3], 255);
  }
}

// probe_png returns right after read_header, before a pixel buffer exists; 16384 x 16384 in RGBA
// would take 1 GiB.
TEST(PngDecode, ProbeReadsTheHeaderOnly) {
  const Bytes png = testing::make_png({257, 131, 2, 8});
  EXPECT_EQ(probe(png, PIXEL_LIMIT), (std::pair{257u, 131u}));
  // A header promising a huge image whose pixels are never there still probes.
  EXPECT_EQ(probe(testing::with_png_size(png, 16384, 16384), PIXEL_LIMIT),
            (std::pair{16384u, 16384u}));
}

TEST(PngDecode, ProfileIsReturnedRawByWholeDecodes) {
  const Bytes profile = testing::rgb_profile(testing::ToneKind::Gamma, 0, testing::Gamut::Wide);
  const Bytes png = testing::make_png({.width = 3, .height = 3, .icc = profile});
  const auto d = decode(png);
  ASSERT_TRUE(d);
  // Byte equality shows that the profile is handed over unchanged.
  EXPECT_EQ(d->icc, profile);
  EXPECT_TRUE(d->warnings.empty());
}

// Ancillary chunks may decompress to at most 16 MiB: a larger profile is dropped, the image stays.
TEST(PngDecode, OversizedProfileIsDropped) {
  // Pads a valid profile with zeros and rewrites its big-endian size field, as libpng rejects a
  // profile whose declared size differs from its real one. For 1 << 20 the four bytes are 0, 16,
  // 0, 0.
  auto sized = [](size_t bytes) {
    Bytes p = testing::srgb_profile();
    p.resize(bytes, 0);
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(bytes >> (24 - 8 * k));
    return p;
  };
  const Bytes big = sized((16u << 20) + 4096);
  const auto dropped = decode(testing::make_png({.width = 2, .height = 2, .icc = big}));
  ASSERT_TRUE(dropped) << dropped.error().message;
  EXPECT_FALSE(dropped->icc);
  const Bytes fits = sized(1u << 20);
  const auto kept = decode(testing::make_png({.width = 2, .height = 2, .icc = fits}));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->icc, fits);
}

TEST(PngExpandRow, EachColourType) {
  // Old content shows that expand_row replaces the buffer instead of appending to it.
  Bytes out = {9, 9};
  ASSERT_TRUE(expand_row(PNG_GREY, Bytes{7, 8}, out));
  EXPECT_EQ(out, (Bytes{7, 7, 7, 255, 8, 8, 8, 255}));
  ASSERT_TRUE(expand_row(PNG_RGB, Bytes{1, 2, 3, 4, 5}, out));
  EXPECT_EQ(out, (Bytes{1, 2, 3, 255})) << "whole groups only";
  ASSERT_TRUE(expand_row(PNG_GREY_ALPHA, Bytes{6, 7, 8}, out));
  EXPECT_EQ(out, (Bytes{6, 6, 6, 7}));
  ASSERT_TRUE(expand_row(PNG_RGBA, Bytes{1, 2, 3, 4}, out));
  EXPECT_EQ(out, (Bytes{1, 2, 3, 4}));
  const auto indexed = expand_row(PNG_INDEXED, Bytes{1}, out);
  ASSERT_FALSE(indexed);
  EXPECT_EQ(indexed.error().message, "png: palette not expanded");
}

}  // namespace
}  // namespace pelm::media
