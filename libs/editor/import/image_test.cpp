/*
 * Tests the image import from end to end: building fixture images, running them through `prepare`,
 * and checking size, kind, warnings, stored bytes and asset path. The helpers at the top make or
 * damage PNG and JPEG bytes in memory, and the tests then cover hashing, PNG encoding, box
 * downscaling, previews, header sniffing, the JPEG marker walk, names and paths, and the image
 * layer element. Pixel results are compared exactly, either with a PNG read back through the
 * fixture reader or with a slow reference average written here. Noise and fixtures come from fixed
 * seeds, so a failure repeats from run to run.
 */
#include "editor/import/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "base/splitmix64.h"
#include "media/decode/decode.h"
#include "media/testing/fixtures.h"

namespace pelm::editor::import {
namespace {

namespace mt = media::testing;

std::vector<uint8_t> vec(std::span<const uint8_t> b) {
  return {b.begin(), b.end()};
}

// Colour type 6 is RGBA, so these images carry alpha. Changing only `seed` gives another image of
// the same size, which the asset-sharing test relies on.
std::vector<uint8_t> png(uint32_t w, uint32_t h, uint64_t seed = 1) {
  return vec(mt::make_png({.width = w, .height = h, .colour_type = 6, .seed = seed}));
}

std::vector<uint8_t> jpeg(mt::JpegSpec spec) {
  return vec(mt::make_jpeg(spec));
}

// The JPEG with the sides of its first frame header replaced.
std::vector<uint8_t> with_jpeg_size(std::vector<uint8_t> j, uint32_t w, uint32_t h) {
  // Starts after the two SOI bytes and looks for the first FF C0 or FF C2 pair by plain byte
  // search, without following segment lengths. The bound keeps the last byte written, `i + 8`,
  // inside the buffer.
  for (size_t i = 2; i + 9 < j.size(); ++i) {
    if (j[i] == 0xFF && (j[i + 1] == 0xC0 || j[i + 1] == 0xC2)) {
      // A frame header holds marker, two length bytes and one precision byte, then height before
      // width, both big-endian. A width of 40000 is 0x9C40, so 0x9C goes to `i + 7` and 0x40 to `i
      // + 8`.
      j[i + 5] = static_cast<uint8_t>(h >> 8), j[i + 6] = static_cast<uint8_t>(h);
      j[i + 7] = static_cast<uint8_t>(w >> 8), j[i + 8] = static_cast<uint8_t>(w);
      return j;
    }
  }
  // This records a failure without stopping the test, so the unchanged bytes are still returned to
  // the caller.
  ADD_FAILURE() << "no frame header";
  return j;
}

// A file that cannot be opened yields an empty vector rather than an error, so callers must assert
// that the result is not empty.
std::vector<uint8_t> read_file(const std::string& rel) {
  std::ifstream in(std::string(PELM_TESTDATA) + "/" + rel, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

// Straight RGBA noise with every alpha from 0 to 255 represented.
media::Bytes noise(uint32_t w, uint32_t h, uint64_t seed) {
  media::Bytes px(size_t{w} * h * 4);
  base::SplitMix64 rng(seed);
  for (auto& b : px) b = static_cast<uint8_t>(rng.next());
  return px;
}

// Each row is prepared once. Error rows stop after the message check, stored rows after the path
// check, and only rescaled rows go on to the pixel comparison.
TEST(ImageImport, PrepareTable) {
  const auto small = png(64, 48);
  const auto photo = jpeg({.width = 40, .height = 30});
  // Orientation 6 is a quarter turn, so the reported size swaps to 300 × 400 while the stored
  // bytes stay as they came.
  const auto turned = jpeg({.width = 400, .height = 300, .orientation = 6});
  // More scans than the decoder accepts: the header reads, the image data does not decode.
  const auto scans = jpeg({.width = 64, .height = 48, .components = 1, .scans = 101});
  // One pixel over the limit: the short side becomes 100 × 16384 / 16385 = 99.99, which rounds
  // back to 100.
  const auto wide = png(16385, 100);
  // 13 × 16384 / 20000 is 10.65, so the expected height of 11 tells rounding from truncation,
  // which would give 10.
  const auto flat = png(20000, 13);
  const auto edge = png(16384, 2);
  const std::string scaled_wide =
      "the 16385\u00D7100 image was scaled down to 16384\u00D7100 (the canvas draws at most 16384 "
      "pixels a side)";
  const std::string too_large = "the image is too large to import (more than 268 megapixels)";
  struct Case {
    const char* what;
    std::vector<uint8_t> input;
    // Matched as a prefix, because the text in parentheses after "cannot be read" continues with
    // the decoder's own detail.
    std::string error;  // empty: success
    // True when the output must be the input byte for byte; false demands that the bytes differ,
    // since the check below compares both ways.
    bool stored = false;
    uint32_t width = 0, height = 0;
    ImageKind kind = ImageKind::Png;
    // Compared as a whole list, so an empty list also asserts that no warning was given.
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"png within the limits", small, "", true, 64, 48, ImageKind::Png, {}},
      {"jpeg within the limits", photo, "", true, 40, 30, ImageKind::Jpeg, {}},
      {"side exactly at the limit", edge, "", true, 16384, 2, ImageKind::Png, {}},
      {"orientation 6 turns the size", turned, "", true, 300, 400, ImageKind::Jpeg, {}},
      {"one side too long", wide, "", false, 16384, 100, ImageKind::Png, {scaled_wide}},
      {"rounding of the short side",
       flat,
       "",
       false,
       16384,
       11,
       ImageKind::Png,
       {"the 20000\u00D713 image was scaled down to 16384\u00D711 (the canvas draws at most "
        "16384 pixels a side)"}},
      {"jpeg data that does not decode",
       scans,
       "",
       true,
       64,
       48,
       ImageKind::Jpeg,
       {"the JPEG's image data does not decode (jpeg: more than 100 scans): it may not show"}},
      {"400 megapixel png", vec(mt::with_png_size(mt::make_png({}), 40000, 10000)), too_large},
      {"oversized jpeg header", with_jpeg_size(photo, 40000, 10000), too_large},
      {"jpeg side beyond the decoder", with_jpeg_size(photo, 20000, 30),
       "the image cannot be read (jpeg: "},
      {"cut png", std::vector<uint8_t>(small.begin(), small.begin() + 60),
       "the image cannot be read (png: "},
      {"png header only", std::vector<uint8_t>(small.begin(), small.begin() + 12),
       "the image cannot be read (png: "},
      {"gif", bytes_of("GIF89a\x01\x00\x01\x00"), "not a PNG or JPEG image"},
      {"empty", {}, "not a PNG or JPEG image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = prepare(c.input);
    if (!c.error.empty()) {
      ASSERT_FALSE(p.has_value());
      EXPECT_TRUE(p.error().starts_with(c.error)) << p.error();
      continue;
    }
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_EQ(p->width, c.width);
    EXPECT_EQ(p->height, c.height);
    EXPECT_EQ(p->kind, c.kind);
    EXPECT_EQ(p->warnings, c.warnings);
    EXPECT_EQ(p->bytes == c.input, c.stored);
    // The asset path always names the hash of the bytes stored.
    EXPECT_EQ(p->path, asset_path(p->bytes, c.kind));
    // Stored rows must stop here: the JPEG with 101 scans is kept with a warning but would fail
    // the decode below.
    if (c.stored) continue;
    auto stored = media::decode(p->bytes);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->width, c.width);
    EXPECT_EQ(stored->height, c.height);
    auto original = media::decode(c.input);
    ASSERT_TRUE(original.has_value());
    // Decoding the stored PNG must give exactly what `downscale` makes of the decoded original, so
    // this covers the encoder and the chosen target size together.
    EXPECT_TRUE(stored->rgba ==
                downscale(original->rgba, original->width, original->height, c.width, c.height));
  }
}

// Asset paths depend on content alone: preparing the same bytes twice gives one path, while
// another seed at the same size gives a different one.
TEST(ImageImport, IdenticalFilesShareOneAsset) {
  const auto a = png(30, 20, 7);
  const auto b = png(30, 20, 8);
  auto pa = prepare(a), pa2 = prepare(a), pb = prepare(b);
  ASSERT_TRUE(pa && pa2 && pb);
  EXPECT_EQ(pa->path, pa2->path);
  EXPECT_NE(pa->path, pb->path);
  EXPECT_TRUE(pa->path.starts_with("Assets/") && pa->path.ends_with(".png"));
  // "Assets/" is 7 characters, the hash 32 hex digits and ".png" 4, so 43 in all.
  EXPECT_EQ(pa->path.size(), 7u + 32 + 4);
}

TEST(ImageImport, HashesMatchSha256sum) {
  // Digests from `sha256sum`, cut to their first 32 digits.
  EXPECT_EQ(content_hash({}), "e3b0c44298fc1c149afbf4c8996fb924");
  EXPECT_EQ(content_hash(bytes_of("abc")), "ba7816bf8f01cfea414140de5dae2223");
  const auto png_file = read_file("import/testdata/image/palette.png");
  const auto jpg_file = read_file("import/testdata/image/exif6.jpg");
  // Without these two checks a missing test file would show up as a confusing hash mismatch.
  ASSERT_FALSE(png_file.empty());
  ASSERT_FALSE(jpg_file.empty());
  EXPECT_EQ(asset_path(png_file, ImageKind::Png), "Assets/26c501874e886e032a6cce71025aebe8.png");
  EXPECT_EQ(asset_path(jpg_file, ImageKind::Jpeg), "Assets/bbfe4e385b5c43b2ef91be4e715c9411.jpg");
  // The path equals the one computed from the raw file, which shows that `prepare` hashed the JPEG
  // as it was and did not re-encode it.
  auto p = prepare(jpg_file);
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->path, "Assets/bbfe4e385b5c43b2ef91be4e715c9411.jpg");
}

TEST(ImageImport, EncodedPngDecodesToTheSamePixels) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {3, 2}, {17, 5}, {256, 3}};
  for (auto [w, h] : sizes) {
    const auto px = noise(w, h, w * 31 + h);
    auto encoded = encode_png(px, w, h);
    ASSERT_TRUE(encoded.has_value()) << encoded.error();
    // Read back with the fixture reader instead of `media::decode`, so the round trip does not
    // lean on the import's own decoder.
    const mt::Plain back = mt::plain_png(*encoded);
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    EXPECT_TRUE(back.rgba == px) << w << "x" << h;
  }
  EXPECT_TRUE(encode_png({}, 0, 1).error().starts_with("png: "));
  // The buffer holds 2 × 2 × 4 = 16 bytes while a 2 × 3 image needs 24; the encoder has to report
  // the mismatch as an error.
  EXPECT_TRUE(encode_png(noise(2, 2, 1), 2, 3).error().starts_with("png: "));
}

// The box average spelled out: every target pixel sums its own box again.
media::Bytes brute_downscale(std::span<const uint8_t> px, uint32_t w, uint32_t h, uint32_t tw,
                             uint32_t th) {
  media::Bytes out(size_t{tw} * th * 4);
  for (uint32_t i = 0; i < th; ++i) {
    for (uint32_t j = 0; j < tw; ++j) {
      // Box edges are floored products, so neighbouring boxes share an edge: 7 rows to 3 gives
      // [0,2), [2,4) and [4,7). When enlarging, the two edges can coincide, and `y0 + 1` keeps the
      // box one pixel deep; 3 columns to 7 read columns 0, 0, 0, 1, 1, 2, 2.
      uint64_t y0 = uint64_t{h} * i / th, y1 = std::max(uint64_t{h} * (i + 1) / th, y0 + 1);
      uint64_t x0 = uint64_t{w} * j / tw, x1 = std::max(uint64_t{w} * (j + 1) / tw, x0 + 1);
      y1 = std::min<uint64_t>(y1, h);
      x1 = std::min<uint64_t>(x1, w);
      uint64_t sum[3] = {}, alpha = 0, n = 0;
      for (uint64_t y = y0; y < y1; ++y) {
        for (uint64_t x = x0; x < x1; ++x) {
          const uint8_t* p = &px[(y * w + x) * 4];
          // Colour is weighted by alpha, so a transparent pixel adds nothing to the colour sums
          // but still counts in `n`.
          for (int c = 0; c < 3; ++c) sum[c] += uint64_t{p[c]} * p[3];
          alpha += p[3];
          ++n;
        }
      }
      uint8_t* o = &out[(size_t{i} * tw + j) * 4];
      // Colour is divided by the alpha sum, not by the pixel count, with half the divisor added to
      // round to nearest. An alpha sum of zero would divide by zero, so such a box gets black.
      for (int c = 0; c < 3; ++c)
        o[c] =
            alpha ? static_cast<uint8_t>(std::min<uint64_t>((sum[c] + alpha / 2) / alpha, 255)) : 0;
      o[3] = static_cast<uint8_t>((alpha + n / 2) / n);
    }
  }
  return out;
}

TEST(ImageImport, DownscaleIsTheAlphaWeightedBoxAverage) {
  struct Case {
    uint32_t w, h, tw, th;
  };
  // The sizes include an unchanged one, an enlargement (3 × 2 to 7 × 5) and single rows and
  // columns. In 33 to 32 columns only the last box is two pixels wide, which exposes a misplaced
  // edge.
  const Case cases[] = {{7, 5, 3, 2},
                        {16, 16, 4, 4},
                        {10, 3, 10, 3},
                        {5, 5, 1, 1},
                        {3, 2, 7, 5},
                        {100, 1, 9, 1},
                        {33, 17, 32, 16},
                        {1, 40, 1, 3},
                        // A million pixels or more: reduced in bands on several threads.
                        {1100, 1000, 37, 23}};
  for (const Case& c : cases) {
    const auto px = noise(c.w, c.h, c.w * 1000 + c.h);
    // Equality is exact, so splitting the work into bands must not change the rounding of any
    // pixel.
    EXPECT_TRUE(downscale(px, c.w, c.h, c.tw, c.th) == brute_downscale(px, c.w, c.h, c.tw, c.th))
        << c.w << "x" << c.h << " to " << c.tw << "x" << c.th;
  }
  // Transparent pixels do not darken the colour; a fully transparent box is transparent black.
  const media::Bytes edge = {200, 100, 50, 255, 0, 0, 0, 0, 9, 9, 9, 0, 9, 9, 9, 0};
  // In the first box the colour is (200 × 255 + 127) / 255 = 200, while alpha is (255 + 0 + 1) / 2
  // = 128. The second box has colour values of 9 but no alpha, so all four bytes become 0.
  const media::Bytes want = {200, 100, 50, 128, 0, 0, 0, 0};
  EXPECT_TRUE(downscale(edge, 4, 1, 2, 1) == want);
}

// The alpha sum alone, 255 × 2^24 = 4,278,190,080, still fits in 32 bits; it is the weighted
// colour sum, about 1.09 × 10^12, that needs the wider type.
TEST(ImageImport, DownscaleSumsDoNotOverflow) {
  // 2^24 opaque white pixels in one box: the colour sum 255 x 255 x 2^24 needs more than 32 bits.
  media::Bytes px(size_t{4096} * 4096 * 4, 255);
  const auto one = downscale(px, 4096, 4096, 1, 1);
  EXPECT_TRUE(one == (media::Bytes{255, 255, 255, 255}));
}

TEST(ImageImport, PreviewSizes) {
  const auto wide = png(1000, 500);
  struct Case {
    uint32_t longest, w, h;
  };
  // The first number caps the longer side and never enlarges, so 2000 leaves 1000 × 500. A cap of
  // 0 still gives 1 × 1, and a cap of 3 gives a height of 1.5, rounded up to 2.
  const Case cases[] = {
      {200, 200, 100}, {2000, 1000, 500}, {1000, 1000, 500}, {0, 1, 1}, {3, 3, 2}};
  for (const Case& c : cases) {
    auto p = preview_png(wide, c.longest);
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_EQ(std::pair(p->width, p->height), std::pair(c.w, c.h)) << c.longest;
    // The size in the result and the size in the encoded PNG are checked separately, since they
    // could disagree.
    const mt::Plain back = mt::plain_png(p->png);
    EXPECT_EQ(std::pair(back.width, back.height), std::pair(c.w, c.h));
  }
  auto dot = preview_png(png(1, 1), 512);
  ASSERT_TRUE(dot.has_value());
  EXPECT_EQ(std::pair(dot->width, dot->height), std::pair(1u, 1u));
  // The preview of an unchanged size carries the decoded pixels exactly.
  auto same = preview_png(wide, 1000);
  EXPECT_TRUE(mt::plain_png(same->png).rgba == mt::plain_png(wide).rgba);
  EXPECT_TRUE(preview_png(bytes_of("junk"), 10).error().starts_with("the image cannot be read ("));
}

TEST(ImageImport, SniffTable) {
  // Several signatures are paired with the same bytes cut by one, to pin the shortest accepted
  // length. Explicit lengths keep the NUL bytes that a plain literal would end at, and they also
  // trim the two BM literals to 27 and 26 bytes.
  const std::pair<std::string_view, std::optional<ImageKind>> cases[] = {
      {"\x89PNG\r\n\x1A\n", ImageKind::Png},
      {"\x89PNG\r\n\x1A", std::nullopt},
      {"\xFF\xD8\xFF", ImageKind::Jpeg},
      {"\xFF\xD8", std::nullopt},
      {std::string_view("RIFF\0\0\0\0WEBP", 12), ImageKind::Webp},
      {std::string_view("RIFF\0\0\0\0WEB", 11), std::nullopt},
      {"GIF87a", ImageKind::Gif},
      {"GIF89a", ImageKind::Gif},
      {"GIF88a", std::nullopt},
      {std::string_view("II\x2A\x00", 4), ImageKind::Tiff},
      {std::string_view("MM\x00\x2A", 4), ImageKind::Tiff},
      {std::string_view("\0\0\0\0ftypheic", 12), ImageKind::Heic},
      {std::string_view("\0\0\0\0ftypavif", 12), ImageKind::Heic},
      {std::string_view("\0\0\0\0ftypisom", 12), std::nullopt},
      {std::string_view("BM"
                        "012345678901234567890123456",
                        27),
       ImageKind::Bmp},
      {std::string_view("BM"
                        "01234567890123456789012345",
                        26),
       std::nullopt},
      {"\xFF", std::nullopt},
      {"", std::nullopt},
  };
  for (auto [bytes, want] : cases) {
    const std::vector<uint8_t> b(bytes.begin(), bytes.end());
    // Printed in escaped form, because many of these inputs hold unprintable bytes.
    EXPECT_EQ(sniff(b), want) << testing::PrintToString(bytes);
  }
  EXPECT_EQ(extension(ImageKind::Jpeg), "jpg");
  EXPECT_EQ(extension(ImageKind::Tiff), "tiff");
}

TEST(ImageImport, JpegSizeWalksTheMarkers) {
  using Size = std::optional<std::pair<uint32_t, uint32_t>>;
  // SOI, then the given bytes, padded so that the walk has room.
  auto j = [](const std::vector<uint8_t>& body) {
    // The eight trailing zeros keep a complete frame header from being rejected merely for ending
    // at the end of the buffer.
    std::vector<uint8_t> b(2 + body.size() + 8, 0);
    b[0] = 0xFF;
    b[1] = 0xD8;
    std::copy(body.begin(), body.end(), b.begin() + 2);
    return b;
  };
  // In the first row the height bytes 01 2C are 300 and the width bytes 01 90 are 400. A segment
  // length counts its own two bytes, so APP0's length of 4 skips only the bytes 1 and 2. A zero
  // height, a length running past the end and a width missing its low byte give no size; the last
  // row bypasses the padding for that reason.
  const std::pair<std::vector<uint8_t>, Size> cases[] = {
      {j({0xFF, 0xC0, 0, 17, 8, 0x01, 0x2C, 0x01, 0x90}), std::pair(400u, 300u)},
      // An APP0 segment is skipped by its length; fill bytes and stand-alone markers step on.
      {j({0xFF, 0xE0, 0, 4, 1, 2, 0xFF, 0xFF, 0xFF, 0xD0, 0xFF, 0xC2, 0, 17, 8, 0, 2, 0, 3}),
       std::pair(3u, 2u)},
      // DHT (C4), JPG (C8) and DAC (CC) are not frame headers.
      {j({0xFF, 0xC4, 0, 2, 0xFF, 0xC8, 0, 2, 0xFF, 0xCC, 0, 2, 0xFF, 0xCF, 0, 9, 8, 0, 5, 0, 6}),
       std::pair(6u, 5u)},
      {j({0xFF, 0xC0, 0, 17, 8, 0, 0, 0, 5}), std::nullopt},
      {j({0x12, 0x34, 0xFF, 0xC1, 0, 17, 8, 0, 7, 0, 9}), std::pair(9u, 7u)},
      {j({0xFF, 0xE1, 0xFF, 0xF0}), std::nullopt},
      {{0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0, 1, 0}, std::nullopt},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(jpeg_size(bytes), want);
  // `jpeg_size` reports the sides as the header stores them, while `size_of` applies the
  // orientation and swaps them. With the width patched to 20000 the expected size stays in header
  // order, although the same orientation tag is present.
  const auto real = jpeg({.width = 40, .height = 30, .orientation = 6});
  EXPECT_EQ(jpeg_size(real), std::pair(40u, 30u));
  EXPECT_EQ(size_of(real), std::pair(30u, 40u));
  // A header the decoder refuses still has a size; junk has none.
  EXPECT_EQ(size_of(with_jpeg_size(real, 20000, 30)), std::pair(20000u, 30u));
  EXPECT_EQ(size_of(png(7, 3)), std::pair(7u, 3u));
  EXPECT_EQ(size_of(bytes_of("junk")), std::nullopt);
}

TEST(ImageImport, NamesAndPaths) {
  // Only the last extension is dropped, a leading dot does not start one, and a path without a
  // file name falls back to "Image". The invalid byte FF becomes U+FFFD. The literal is split
  // after it because a hex escape would otherwise take in the following b.
  const std::pair<std::string_view, std::string_view> names[] = {
      {"/x/photo.png", "photo"},
      {"/x/archive.tar.gz", "archive.tar"},
      {"/x/.hidden", ".hidden"},
      {"/", "Image"},
      {"", "Image"},
      {"dir/caf\xC3\xA9.jpg", "caf\xC3\xA9"},
      {"a\xFF"
       "b.png",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (auto [path, want] : names) EXPECT_EQ(name_for(path), want) << path;
  EXPECT_TRUE(is_image_path("photo.JPG"));
  EXPECT_FALSE(is_image_path("photo.svg"));
  // SVG has its own check: `is_image_path` refuses these paths, so a caller accepting both must
  // ask both functions.
  const std::pair<const char*, bool> svg[] = {
      {"icon.SVG", true}, {"a/b.svg", true}, {"svg", false}, {"x.svgz", false}, {"x.png", false}};
  for (auto [path, want] : svg) EXPECT_EQ(is_svg_path(path), want) << path;
}

TEST(ImagePath, ExtensionsInAnyCase) {
  // A trailing slash is ignored, so "dir.png/" counts as an image path, while ".png" is a name
  // without an extension.
  const std::pair<const char*, bool> cases[] = {
      {"photo.JPG", true},  {"a/b/c.png", true}, {"x.jpeg", true},   {"x.Gif", true},
      {"x.webp", true},     {"x.bmp", true},     {"x.TIF", true},    {"x.tiff", true},
      {"x.heic", true},     {"x.heif", true},    {"x.avif", true},   {"photo.svg", false},
      {"png", false},       {".png", false},     {"dir.png/", true}, {"x.png.txt", false},
      {"x.p\xffng", false}, {"", false},         {"x.", false},
  };
  for (auto [path, want] : cases) EXPECT_EQ(is_image_path(path), want) << path;
}

TEST(ImageImport, ImageLayerAndPaint) {
  const doc::Element e = element(doc::Id{40}, "Assets/ab.png", "Cover", 120, 80.5);
  EXPECT_EQ(e.id, doc::Id{40});
  EXPECT_TRUE(e.kind.is<doc::ElementKind::Rect>());
  EXPECT_EQ(e.name, "Cover");
  ASSERT_TRUE(e.position.has_value());
  EXPECT_EQ(e.position->x.get_if<doc::Coord::Value>()->value, 0);
  EXPECT_EQ(e.position->y.get_if<doc::Coord::Value>()->value, 0);
  ASSERT_TRUE(e.size.has_value());
  EXPECT_EQ(e.size->w.get_if<doc::Dim::Fixed>()->value, 120);
  EXPECT_EQ(e.size->h.get_if<doc::Dim::Fixed>()->value, 80.5);
  ASSERT_EQ(e.fills.size(), 1u);
  // The fill takes the id right after the element's, so one call uses two consecutive ids.
  EXPECT_EQ(e.fills[0].id, doc::Id{41});
  EXPECT_FALSE(e.fills[0].off);
  EXPECT_FALSE(e.fills[0].blend.has_value());
  const auto* image = e.fills[0].paint.get_if<doc::Paint::Image>();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->fill.src, "Assets/ab.png");
  EXPECT_EQ(image->fill.mode, doc::ImageMode::Fill);
  EXPECT_FALSE(image->fill.crop || image->fill.scale || image->fill.opacity);
  EXPECT_TRUE(e.strokes.empty() && e.children.empty() && !e.rare->rotation);
  // Names are kept untrimmed; a blank one becomes "Image".
  EXPECT_EQ(element(doc::Id{1}, "p", "  a ", 1, 1).name, "  a ");
  // U+3000, the ideographic space, counts as blank too, so a check for ASCII whitespace alone
  // would fail here.
  EXPECT_EQ(element(doc::Id{1}, "p", " \t\u3000", 1, 1).name, "Image");
  EXPECT_EQ(element(doc::Id{1}, "p", "", 1, 1).name, "Image");
}

}  // namespace
}  // namespace pelm::editor::import
