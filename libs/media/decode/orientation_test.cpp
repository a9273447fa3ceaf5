#include "media/decode/orientation.h"

#include <gtest/gtest.h>

#include "media/testing/fixtures.h"

namespace pelm::media {
namespace {

using Bytes = media::Bytes;

// A TIFF block with one directory; entries are (tag, type, value) in the block's byte order.
struct Entry {
  uint16_t tag, type, value;
};
Bytes tiff(bool big, std::vector<Entry> entries, uint16_t declared = 0) {
  auto put16 = [&](Bytes& b, uint16_t v) {
    if (big) {
      b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    } else {
      b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    }
  };
  Bytes b = big ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
  put16(b, 42);
  if (big) {
    b.insert(b.end(), {0, 0, 0, 8});
  } else {
    b.insert(b.end(), {8, 0, 0, 0});
  }
  put16(b, declared ? declared : static_cast<uint16_t>(entries.size()));
  for (const Entry& e : entries) {
    put16(b, e.tag);
    put16(b, e.type);
    const Bytes count = big ? Bytes{0, 0, 0, 1} : Bytes{1, 0, 0, 0};
    b.insert(b.end(), count.begin(), count.end());
    put16(b, e.value);
    put16(b, 0);
  }
  return b;
}

Bytes jpeg_with_app1(const Bytes& tiff_block) {
  Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
  payload.insert(payload.end(), tiff_block.begin(), tiff_block.end());
  const size_t length = payload.size() + 2;
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)};
  b.insert(b.end(), payload.begin(), payload.end());
  b.insert(b.end(), {0xFF, 0xDA, 0, 2, 0xFF, 0xD9});
  return b;
}

TEST(TiffOrientation, FindsTheFirstValidEntry) {
  EXPECT_EQ(tiff_orientation(tiff(true, {{274, 3, 6}})), 6);
  EXPECT_EQ(tiff_orientation(tiff(false, {{274, 3, 8}})), 8);
  // Entries of type LONG or with values 0 or 9 are passed over; a later valid one still counts.
  EXPECT_EQ(tiff_orientation(tiff(true, {{274, 4, 3}, {274, 3, 0}, {274, 3, 9}, {274, 3, 5}})), 5);
  EXPECT_EQ(tiff_orientation(tiff(true, {{273, 3, 2}})), std::nullopt);
  EXPECT_EQ(tiff_orientation(Bytes{'X', 'X', 0, 42}), std::nullopt);
  Bytes bad_magic = tiff(true, {{274, 3, 6}});
  bad_magic[3] = 43;
  EXPECT_EQ(tiff_orientation(bad_magic), std::nullopt);
}

TEST(TiffOrientation, SearchesAtMost512EntriesAndStaysInside) {
  std::vector<Entry> entries(600, Entry{1, 3, 1});
  entries[511] = {274, 3, 4};
  EXPECT_EQ(tiff_orientation(tiff(true, entries, 1000)), 4);
  entries[511] = {1, 3, 1};
  entries[512] = {274, 3, 4};
  EXPECT_EQ(tiff_orientation(tiff(true, entries, 1000)), std::nullopt);
  // A directory offset near 2^32 cannot wrap around to the start of the block.
  Bytes far = tiff(true, {{274, 3, 6}});
  far[4] = far[5] = far[6] = 0xFF;
  far[7] = 0xFE;
  EXPECT_EQ(tiff_orientation(far), std::nullopt);
  // A declared count beyond the block passes over the missing entries.
  EXPECT_EQ(tiff_orientation(tiff(true, {{274, 3, 2}}, 60000)), 2);
}

TEST(JpegOrientation, WalksSegmentsBeforeTheScan) {
  EXPECT_EQ(jpeg_orientation(jpeg_with_app1(tiff(true, {{274, 3, 7}}))), 7);
  EXPECT_EQ(jpeg_orientation(testing::make_jpeg({.orientation = 3})), 3);
  EXPECT_EQ(jpeg_orientation(testing::make_jpeg({})), 1);
  // An APP1 that is not Exif, fill bytes and a length past the end are harmless.
  Bytes odd = {0xFF, 0xD8, 0xFF, 0xFF, 0xE1, 0,    8,    'X', 'M',
               'P',  0,    0,    0xFF, 0xE1, 0xFF, 0xFF, 'E'};
  EXPECT_EQ(jpeg_orientation(odd), 1);
  // Nothing after the start of scan counts.
  Bytes after = {0xFF, 0xD8, 0xFF, 0xDA, 0, 2};
  const Bytes app = jpeg_with_app1(tiff(true, {{274, 3, 6}}));
  after.insert(after.end(), app.begin() + 2, app.end());
  EXPECT_EQ(jpeg_orientation(after), 1);
}

TEST(JpegTruncated, LooksForTheEndAfterTheLastScan) {
  EXPECT_FALSE(jpeg_truncated(Bytes{0xFF, 0xD8, 0xFF, 0xDA, 1, 2, 0xFF, 0xD9}));
  EXPECT_TRUE(jpeg_truncated(Bytes{0xFF, 0xD8, 0xFF, 0xDA, 1, 2}));
  EXPECT_TRUE(jpeg_truncated(Bytes{0xFF, 0xD8, 0xFF, 0xD9}));  // no scan at all
  EXPECT_TRUE(jpeg_truncated(Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0xFF, 0xD9, 0xFF, 0xDA, 7}));
  EXPECT_TRUE(jpeg_truncated(Bytes{}));
}

TEST(Orient, MatchesTheTableForEveryOrientationAndPixelSize) {
  for (uint32_t bpp : {1u, 3u, 4u}) {
    for (uint8_t o = 0; o <= 9; ++o) {
      const uint32_t w = 5, h = 3;
      Bytes px(w * h * bpp);
      for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i);
      const Oriented got = orient(px, w, h, bpp, o);
      // naive_orient works on 4-byte pixels: widen each pixel to 4 bytes to compare.
      testing::Plain wide{Bytes(w * h * 4), w, h};
      for (size_t p = 0; p < w * h; ++p) {
        for (uint32_t c = 0; c < bpp; ++c) wide.rgba[p * 4 + c] = px[p * bpp + c];
      }
      const testing::Plain want = testing::naive_orient(wide, o);
      ASSERT_EQ(got.width, want.width);
      ASSERT_EQ(got.height, want.height);
      for (size_t p = 0; p < w * h; ++p) {
        for (uint32_t c = 0; c < bpp; ++c) {
          ASSERT_EQ(got.pixels[p * bpp + c], want.rgba[p * 4 + c]) << int(o) << " bpp " << bpp;
        }
      }
    }
  }
  const Oriented short_buffer = orient(Bytes(5), 2, 2, 4, 6);
  EXPECT_EQ(short_buffer.width, 2u);
  EXPECT_EQ(short_buffer.pixels.size(), 5u);
}

}  // namespace
}  // namespace pelm::media
