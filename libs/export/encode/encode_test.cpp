/*
 * Encodes generated images and reads the files back with libpng, libjpeg, libwebp and Little CMS.
 * PNG and WebP must return the exact pixels, while JPEG only has to stay above a quality floor.
 * The embedded colour data is checked next to the pixels, against the profile from
 * `srgb_icc_profile` for JPEG and WebP. The last test feeds wrong buffer sizes and sides just past
 * each format's limit and expects error values.
 */
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/mux.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cmath>
#include <cstring>

#include "base/splitmix64.h"
#include "export/encode/icc.h"
#include "export/encode/jpeg.h"
#include "export/encode/png.h"
#include "export/encode/webp.h"

namespace pelm::exporter {
namespace {

// The same seed gives the same bytes, so a failure can be repeated. `opaque` overwrites every
// fourth byte from index 3, the alpha, with 255.
std::vector<uint8_t> random_rgba(uint32_t w, uint32_t h, bool opaque, uint64_t seed) {
  base::SplitMix64 rng(seed);
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (auto& b : px) b = static_cast<uint8_t>(rng.next());
  if (opaque)
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return px;
}

// A smooth, photo-like image: overlapping gradients and soft waves.
std::vector<uint8_t> photo(uint32_t w, uint32_t h) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t{y} * w + x) * 4];
      // Stays within a byte: 128 plus or minus 100 gives 28 to 228, and blue below gives 90 to
      // 250.
      p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.03) * std::cos(y * 0.02));
      // `x + y` is always less than `w + h`, so the result stays under 255: at 256x192 the last
      // pixel gives 446 * 255 / 448 = 253.
      p[1] = static_cast<uint8_t>((x + y) * 255 / (w + h));
      p[2] = static_cast<uint8_t>(170 - 80 * std::sin((x * x + y * y) * 0.0004));
      p[3] = 255;
    }
  return px;
}

struct DecodedPng {
  std::vector<uint8_t> rgba;
  int color_type = 0;
  // Stays -1 when the file has no sRGB chunk. Zero would not do as the default, because it is the
  // value of the perceptual intent.
  int srgb_intent = -1;
  bool has_iccp = false;
};

DecodedPng read_png(const std::vector<uint8_t>& bytes) {
  struct Reader {
    const std::vector<uint8_t>* b;
    size_t at = 0;
  } reader{&bytes};
  DecodedPng out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng takes a plain function pointer, so the lambda captures nothing and finds its position
  // through the io pointer.
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    std::memcpy(data, r->b->data() + r->at, n);
    r->at += n;
  });
  png_read_info(png, info);
  out.color_type = png_get_color_type(png, info);
  png_get_sRGB(png, info, &out.srgb_intent);
  out.has_iccp = png_get_valid(png, info, PNG_INFO_iCCP) != 0;
  // Pads RGB rows with alpha 255, so both colour types decode to four bytes per pixel and compare
  // directly with the input. It has to precede `png_read_update_info`, which fixes the row layout.
  if (out.color_type == PNG_COLOR_TYPE_RGB) png_set_filler(png, 255, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  out.rgba.resize(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y) png_read_row(png, out.rgba.data() + size_t{y} * w * 4, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

TEST(EncodeTest, PngRoundTripsWithTheRightColourType) {
  auto rgba = random_rgba(37, 19, false, 1);
  auto opaque = random_rgba(37, 19, true, 2);
  auto almost = opaque;
  // Byte 7 is the alpha of the second pixel. One value of 254 among 255s must be enough to keep
  // the alpha channel.
  almost[7] = 254;
  struct Row {
    std::vector<uint8_t>* px;
    int type;
  } rows[] = {{&rgba, PNG_COLOR_TYPE_RGB_ALPHA},
              {&opaque, PNG_COLOR_TYPE_RGB},
              {&almost, PNG_COLOR_TYPE_RGB_ALPHA}};
  for (const Row& r : rows) {
    auto bytes = encode::png(*r.px, 37, 19);
    ASSERT_TRUE(bytes);
    DecodedPng d = read_png(*bytes);
    EXPECT_EQ(d.color_type, r.type);
    EXPECT_EQ(d.rgba, *r.px);
    EXPECT_EQ(d.srgb_intent, PNG_sRGB_INTENT_PERCEPTUAL);
    EXPECT_FALSE(d.has_iccp);
  }
}

struct DecodedJpeg {
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> icc;
};

DecodedJpeg read_jpeg(const std::vector<uint8_t>& bytes) {
  DecodedJpeg out;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  // The profile travels in APP2 markers, which libjpeg discards unless told to keep them before
  // the header is read.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  JOCTET* icc = nullptr;
  unsigned icc_len = 0;
  if (jpeg_read_icc_profile(&cinfo, &icc, &icc_len)) out.icc.assign(icc, icc + icc_len);
  // The library joins the segments into a malloc'd buffer that the caller frees. Without a profile
  // the pointer is still null, which `free` accepts.
  std::free(icc);
  // Reading the header picks a default output space, so the override belongs between it and
  // `jpeg_start_decompress`.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out.rgb.resize(size_t{cinfo.output_width} * cinfo.output_height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.rgb.data() + size_t{cinfo.output_scanline} * cinfo.output_width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

TEST(EncodeTest, JpegCarriesTheProfileAndKeepsQuality) {
  const auto profile = encode::srgb_icc_profile();
  ASSERT_FALSE(profile.empty());
  cmsHPROFILE p =
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  ASSERT_TRUE(p);
  EXPECT_EQ(cmsGetColorSpace(p), cmsSigRgbData);
  EXPECT_EQ(cmsGetDeviceClass(p), cmsSigDisplayClass);
  cmsCloseProfile(p);

  const uint32_t w = 256, h = 192;
  const auto px = photo(w, h);
  auto bytes = encode::jpeg(px, w, h, 90);
  ASSERT_TRUE(bytes);
  DecodedJpeg d = read_jpeg(*bytes);
  EXPECT_EQ(d.icc, std::vector<uint8_t>(profile.begin(), profile.end()));
  double se = 0;
  // Source pixels are four bytes apart and decoded ones three, so the alpha is skipped.
  for (size_t i = 0; i < size_t{w} * h; ++i)
    for (int c = 0; c < 3; ++c) se += std::pow(double(px[i * 4 + c]) - d.rgb[i * 3 + c], 2);
  const double psnr = 10 * std::log10(255.0 * 255.0 / (se / (w * h * 3.0)));
  // 38 dB means a mean squared error of about 10.3, or roughly 3.2 levels per channel.
  EXPECT_GE(psnr, 38.0);
  EXPECT_EQ(*encode::jpeg(px, w, h, 0), *encode::jpeg(px, w, h, 1));
  EXPECT_EQ(*encode::jpeg(px, w, h, 200), *encode::jpeg(px, w, h, 100));
  // Shows that the two ends of the range differ, so the equalities above come from clamping and
  // not from an ignored quality.
  EXPECT_NE(*encode::jpeg(px, w, h, 1), *encode::jpeg(px, w, h, 100));
}

TEST(EncodeTest, WebpIsExactAndExtended) {
  const auto profile = encode::srgb_icc_profile();
  for (bool opaque : {false, true}) {
    const auto px = random_rgba(41, 23, opaque, 3);
    auto bytes = encode::webp_lossless(px, 41, 23);
    ASSERT_TRUE(bytes);
    int w = 0, h = 0;
    uint8_t* dec = WebPDecodeRGBA(bytes->data(), bytes->size(), &w, &h);
    ASSERT_TRUE(dec);
    // In the first pass alpha is random, so the colour under any fully transparent pixel has to
    // survive as well.
    EXPECT_EQ(std::vector<uint8_t>(dec, dec + size_t(w) * h * 4), px);
    WebPFree(dec);
    // A WebP file opens with "RIFF", a four-byte size and "WEBP", so the first chunk's name is at
    // byte 12. VP8X marks the extended container that can hold a profile.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()) + 12, 4), "VP8X");
    WebPBitstreamFeatures f;
    ASSERT_EQ(WebPGetFeatures(bytes->data(), bytes->size(), &f), VP8_STATUS_OK);
    EXPECT_EQ(f.format, 2);  // lossless
    EXPECT_EQ(f.has_alpha != 0, !opaque);
    const WebPData data{bytes->data(), bytes->size()};
    // The 0 means the mux refers to `bytes` without copying, so `bytes` must outlive it.
    WebPMux* mux = WebPMuxCreate(&data, 0);
    ASSERT_TRUE(mux);
    uint32_t flags = 0;
    WebPMuxGetFeatures(mux, &flags);
    EXPECT_TRUE(flags & ICCP_FLAG);
    WebPData icc;
    ASSERT_EQ(WebPMuxGetChunk(mux, "ICCP", &icc), WEBP_MUX_OK);
    // `icc` points at memory the mux manages, so it is compared before the mux is deleted.
    EXPECT_EQ(std::vector<uint8_t>(icc.bytes, icc.bytes + icc.size),
              std::vector<uint8_t>(profile.begin(), profile.end()));
    WebPMuxDelete(mux);
  }
}

TEST(EncodeTest, FailuresAreErrorsNotExits) {
  // One byte short of the 2 * 2 * 4 = 16 that the image needs. The 0x0 case has a matching size
  // and is refused all the same.
  const std::vector<uint8_t> fifteen(15, 0);
  EXPECT_EQ(message(encode::png(fifteen, 2, 2).error()), "encode failed: 2x2 image with 15 bytes");
  EXPECT_EQ(message(encode::jpeg(fifteen, 2, 2, 90).error()),
            "encode failed: 2x2 image with 15 bytes");
  EXPECT_EQ(message(encode::webp_lossless(fifteen, 2, 2).error()),
            "encode failed: 2x2 image with 15 bytes");
  EXPECT_EQ(message(encode::png({}, 0, 0).error()), "encode failed: 0x0 image with 0 bytes");

  // This buffer has the right size, so the refusal comes from the encoder and carries its name.
  // 65501 is one past libjpeg's limit, 16384 one past WebP's, and 1000001 one past libpng's
  // default width limit. A height of 1 keeps the buffers small.
  auto jpeg_wide = encode::jpeg(std::vector<uint8_t>(65501 * 4, 255), 65501, 1, 90);
  ASSERT_FALSE(jpeg_wide);
  EXPECT_TRUE(message(jpeg_wide.error()).starts_with("encode failed: jpeg: "))
      << message(jpeg_wide.error());
  auto webp_wide = encode::webp_lossless(std::vector<uint8_t>(16384 * 4, 255), 16384, 1);
  ASSERT_FALSE(webp_wide);
  EXPECT_TRUE(message(webp_wide.error()).starts_with("encode failed: webp: "))
      << message(webp_wide.error());
  auto png_wide = encode::png(std::vector<uint8_t>(1000001 * 4, 255), 1000001, 1);
  ASSERT_FALSE(png_wide);
  EXPECT_TRUE(message(png_wide.error()).starts_with("encode failed: png: "))
      << message(png_wide.error());
  // The widest allowed sides still encode.
  EXPECT_TRUE(encode::webp_lossless(std::vector<uint8_t>(16383 * 4, 255), 16383, 1));
  EXPECT_TRUE(encode::jpeg(std::vector<uint8_t>(65500 * 4, 255), 65500, 1, 90));
}

}  // namespace
}  // namespace pelm::exporter
