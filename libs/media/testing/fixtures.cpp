/*
 * Builds PNG and JPEG files in memory from a spec and decodes such files to 8-bit RGBA. Samples
 * come from a generator seeded by the spec, so equal specs give equal pixels. make_png lets libpng
 * append to a vector through a callback, while make_jpeg has libjpeg fill a malloc buffer and
 * copies it out. plain_png and plain_jpeg both end in a Plain, the JPEG one by way of
 * naive_orient.
 */
#include "media/testing/fixtures.h"

#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "base/splitmix64.h"

namespace pelm::media::testing {
namespace {

void append(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// An explicit no-op, because with a null flush callback libpng falls back to its own, which treats
// the io pointer as a FILE.
void flush(png_structp) {}

int png_channels(int colour_type) {
  switch (colour_type) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// Bytes of one stored row: a mix of extreme, repeated and random samples, so that tRNS keys match.
Bytes sample_row(size_t row_bytes, base::SplitMix64& rng) {
  static constexpr uint8_t COMMON[4] = {0x00, 0x55, 0xAA, 0xFF};
  Bytes row(row_bytes);
  for (auto& b : row) {
    const uint64_t r = rng.next();
    // Five of eight draws take a common value. 0x55 repeats the bits 01, so one such byte holds
    // the 2-bit grey key 1 four times, and two in a row make the 16-bit key 0x5555.
    b = (r & 7) < 5 ? COMMON[(r >> 3) & 3] : static_cast<uint8_t>(r >> 8);
  }
  return row;
}

void set_trns(png_structp png, png_infop info, const PngSpec& s) {
  if (!s.trns) return;
  png_color_16 key{};
  // Keys are cut to the sample depth to stay in range; at 8 bits the RGB key is 0x55, 0xAA, 0xFF,
  // all values that sample_row favours.
  const uint16_t max = static_cast<uint16_t>((1u << s.bit_depth) - 1);
  key.gray = static_cast<uint16_t>(0x5555 & max);
  key.red = static_cast<uint16_t>(0x5555 & max);
  key.green = static_cast<uint16_t>(0xAAAA & max);
  key.blue = max;
  if (s.colour_type == 3) {
    png_byte alpha[256];
    // The remainder is taken before the subtraction: entry 7 gives 259 % 256 = 3, so alpha 252.
    for (int i = 0; i < 256; ++i) alpha[i] = static_cast<png_byte>(255 - i * 37 % 256);
    // At depth 8 the table stops at 200 of 256 entries, and PNG treats palette entries past the
    // end of tRNS as opaque.
    png_set_tRNS(png, info, alpha, std::min(1 << s.bit_depth, 200), nullptr);
  } else {
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
}

}  // namespace

Bytes photo_pixels(uint32_t width, uint32_t height, uint32_t channels, uint64_t seed) {
  Bytes out(uint64_t{width} * height * channels);
  base::SplitMix64 rng{seed};
  size_t i = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint64_t r = rng.next();
      for (uint32_t c = 0; c < channels; ++c) {
        const double fx = static_cast<double>(x) / std::max(width, 1u);
        const double fy = static_cast<double>(y) / std::max(height, 1u);
        const double wave = 0.5 + 0.5 * std::sin(6.0 * fx + 4.0 * fy + c * 1.7);
        const int noise = static_cast<int>((r >> (8 * c)) & 31) - 16;
        // wave lies in 0 to 1 and noise in -16 to 15, so v runs from 2 to 253. Pixel (0, 0) of
        // channel 0 has wave 0.5 and lands at 128 plus noise.
        const int v = static_cast<int>(wave * 220) + 18 + noise;
        out[i++] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return out;
}

Bytes make_png(const PngSpec& s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, where it becomes an exception once the structs
  // are freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("make_png failed");
  }
  png_set_write_fn(png, &out, append, flush);
  png_set_compression_level(png, s.compression);
  png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.colour_type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (s.colour_type == 3) {
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
      palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i),
                    static_cast<png_byte>(i * 7)};
    }
    png_set_PLTE(png, info, palette, 1 << s.bit_depth);
  }
  set_trns(png, info, s);
  if (s.icc) {
    png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, s.icc->data(),
                 static_cast<png_uint_32>(s.icc->size()));
  }
  png_write_info(png, info);
  // Rounds up to whole bytes: 5 indexed pixels at 2 bits are 10 bits, stored in 2 bytes.
  const size_t row_bytes = (uint64_t{s.width} * png_channels(s.colour_type) * s.bit_depth + 7) / 8;
  std::vector<Bytes> rows(s.height);
  base::SplitMix64 rng{s.seed};
  // photo_pixels yields one byte a sample, so photo is ignored at other depths.
  if (s.photo && s.bit_depth == 8) {
    const Bytes all = photo_pixels(s.width, s.height, png_channels(s.colour_type), s.seed);
    for (uint32_t y = 0; y < s.height; ++y) {
      rows[y].assign(all.begin() + static_cast<ptrdiff_t>(y * row_bytes),
                     all.begin() + static_cast<ptrdiff_t>((y + 1) * row_bytes));
    }
  } else {
    for (auto& row : rows) row = sample_row(row_bytes, rng);
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  // Rows are given at full width even for Adam7; png_write_image makes the seven passes over them
  // itself.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The input must hold the signature and the whole IHDR chunk, 33 bytes. The image data stays as it
// was, so it no longer fits the header when the sizes differ.
Bytes with_png_size(Bytes png, uint32_t width, uint32_t height) {
  auto put = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) png[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
  };
  put(16, width);
  put(20, height);
  // Must follow both size writes: the CRC covers 4 type bytes and 13 data bytes from offset 12,
  // and is stored right after them.
  put(29, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));
  return png;
}

Plain plain_png(std::span<const uint8_t> bytes) {
  struct Source {
    std::span<const uint8_t> data;
    size_t pos = 0;
  } src{bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Plain out;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("plain_png failed");
  }
  png_set_read_fn(png, &src, [](png_structp p, png_bytep d, size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    // pos never passes the size, so the subtraction cannot wrap; png_error does not return but
    // jumps to the setjmp above.
    if (n > s->data.size() - s->pos) png_error(p, "end of data");
    std::memcpy(d, s->data.data() + s->pos, n);
    s->pos += n;
  });
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(png, info);
  // Expansion turns a palette into RGB, low-depth grey into 8 bits and tRNS into alpha. These
  // requests must precede png_read_update_info, so that the type and row size read below describe
  // the converted rows.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  Bytes raw(row_bytes * h);
  std::vector<png_bytep> rows(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = raw.data() + y * row_bytes;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  out.width = w;
  out.height = h;
  // Rows are packed 8-bit samples without padding, so raw is one run of pixels and each case
  // advances i by its own pixel size. Type 3 cannot occur after expansion, which leaves RGBA for
  // the default.
  for (size_t i = 0; i < raw.size();) {
    switch (type) {
      case 0:
        out.rgba.insert(out.rgba.end(), {raw[i], raw[i], raw[i], 255});
        i += 1;
        break;
      case 2:
        out.rgba.insert(out.rgba.end(), {raw[i], raw[i + 1], raw[i + 2], 255});
        i += 3;
        break;
      case 4:
        out.rgba.insert(out.rgba.end(), {raw[i], raw[i], raw[i], raw[i + 1]});
        i += 2;
        break;
      default:
        out.rgba.insert(out.rgba.end(), raw.begin() + static_cast<ptrdiff_t>(i),
                        raw.begin() + static_cast<ptrdiff_t>(i + 4));
        i += 4;
    }
  }
  return out;
}

namespace {

// The directory offset 8 counts from the first 'M', not from the start of the block. A SHORT fills
// the first two of the four value bytes, hence the zeros after the orientation.
Bytes exif_block(uint8_t orientation) {
  // "Exif\0\0", a big-endian TIFF header, one directory with the orientation entry.
  Bytes b = {'E',  'x',  'i', 'f', 0, 0, 'M', 'M', 0, 42,          0, 0, 0, 8, 0, 1,
             0x01, 0x12, 0,   3,   0, 0, 0,   1,   0, orientation, 0, 0, 0, 0, 0, 0};
  return b;
}

// A progressive grey scan script of exactly `scans` scans: the DC scan, first AC passes (at half
// precision when refinements follow), then refinements.
std::vector<jpeg_scan_info> grey_scans(int scans) {
  std::vector<jpeg_scan_info> out;
  auto add = [&](int ss, int se, int ah, int al) {
    jpeg_scan_info s{};
    s.comps_in_scan = 1;
    s.component_index[0] = 0;
    s.Ss = ss;
    s.Se = se;
    s.Ah = ah;
    s.Al = al;
    out.push_back(s);
  };
  add(0, 0, 0, 0);
  const int rest = scans - 1;
  const int firsts = std::min(rest, 63);
  // One DC scan, up to 63 first passes and up to 63 refinements give the limit of 127. For 70
  // scans, 69 remain after DC: 63 first passes and 6 refinements, so coefficients 7 to 63 stay at
  // half precision. For 10 scans, coefficients 1 to 9 are sent in full and the others not at all.
  const int refinements = rest - firsts;
  for (int k = 1; k <= firsts; ++k) add(k, k, 0, refinements > 0 ? 1 : 0);
  for (int k = 1; k <= refinements; ++k) add(k, k, 1, 0);
  return out;
}

}  // namespace

Bytes make_jpeg(const JpegSpec& s) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates one by malloc; destroying the compressor does not free
  // it, so that is done at the end.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = s.width;
  c.image_height = s.height;
  const int channels = s.scans > 0 ? 1 : s.components;
  c.input_components = channels;
  c.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 4 ? JCS_CMYK : JCS_RGB;
  // Needs in_color_space to be set, and overwrites sampling, restart and scan settings, so those
  // are assigned after it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, s.quality, TRUE);
  if (channels == 3) {
    const int f = s.subsampled ? 2 : 1;
    c.comp_info[0].h_samp_factor = f;
    c.comp_info[0].v_samp_factor = f;
  }
  c.restart_in_rows = s.restart_rows;
  // Declared outside the branch because scan_info points into it until compression has finished.
  std::vector<jpeg_scan_info> script;
  if (s.scans > 0) {
    script = grey_scans(s.scans);
    c.scan_info = script.data();
    c.num_scans = static_cast<int>(script.size());
  } else if (s.progressive) {
    jpeg_simple_progression(&c);
  }
  jpeg_start_compress(&c, TRUE);
  // Markers have to go in after jpeg_start_compress and before the first scanline.
  if (s.orientation >= 1 && s.orientation <= 8) {
    const Bytes exif = exif_block(s.orientation);
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  if (s.icc) jpeg_write_icc_profile(&c, s.icc->data(), static_cast<unsigned>(s.icc->size()));
  const Bytes pixels = photo_pixels(s.width, s.height, static_cast<uint32_t>(channels), s.seed);
  const size_t stride = size_t{s.width} * channels;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The pointer and size are final only after jpeg_finish_compress, which flushes the last bytes
  // and may follow a reallocation.
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

Plain naive_orient(const Plain& in, uint8_t o) {
  // 1 is the identity, and values outside the EXIF range are treated like it.
  if (o < 2 || o > 8) return in;
  const uint32_t w = in.width, h = in.height;
  // Orientations 5 to 8 exchange the axes. With 6, a stored 40x30 image becomes 30x40 and output
  // (29, 0) reads stored (0, 0): the top left corner moves to the top right.
  const bool swap = o >= 5;
  Plain out{Bytes(in.rgba.size()), swap ? h : w, swap ? w : h};
  for (uint32_t i = 0; i < out.height; ++i) {
    for (uint32_t j = 0; j < out.width; ++j) {
      uint32_t x = 0, y = 0;
      switch (o) {
        case 2:
          x = w - 1 - j;
          y = i;
          break;
        case 3:
          x = w - 1 - j;
          y = h - 1 - i;
          break;
        case 4:
          x = j;
          y = h - 1 - i;
          break;
        case 5:
          x = i;
          y = j;
          break;
        case 6:
          x = i;
          y = h - 1 - j;
          break;
        case 7:
          x = w - 1 - i;
          y = h - 1 - j;
          break;
        default:
          x = w - 1 - i;
          y = j;
          break;
      }
      std::memcpy(&out.rgba[(uint64_t{i} * out.width + j) * 4], &in.rgba[(uint64_t{y} * w + x) * 4],
                  4);
    }
  }
  return out;
}

Plain plain_jpeg(std::span<const uint8_t> jpeg, uint8_t orientation) {
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, space = 0;
  auto* data = const_cast<unsigned char*>(jpeg.data());
  const auto size = static_cast<unsigned long>(jpeg.size());
  if (tjDecompressHeader3(tj, data, size, &w, &h, &sub, &space) != 0) {
    tjDestroy(tj);
    throw std::runtime_error("plain_jpeg: bad header");
  }
  Plain stored{Bytes(size_t(w) * h * 4), static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
  // TurboJPEG returns nonzero for warnings too, so the error code tells them from fatal errors; it
  // is read while the handle still exists.
  if (tjDecompress2(tj, data, size, stored.rgba.data(), w, 0, h, TJPF_RGBA, 0) != 0 &&
      tjGetErrorCode(tj) != TJERR_WARNING) {
    tjDestroy(tj);
    throw std::runtime_error("plain_jpeg: decode failed");
  }
  tjDestroy(tj);
  return naive_orient(stored, orientation);
}

Bytes naive_premultiply(std::span<const uint8_t> rgba) {
  Bytes out(rgba.begin(), rgba.end());
  for (size_t i = 0; i + 4 <= out.size(); i += 4) {
    const unsigned a = out[i + 3];
    // Adding 127 rounds to the nearest value: 201 at alpha 128 is 25728 / 255, about 100.9, and
    // gives 101. Alpha 255 leaves the colour unchanged and alpha 0 gives 0.
    for (int c = 0; c < 3; ++c) out[i + c] = static_cast<uint8_t>((out[i + c] * a + 127) / 255);
  }
  return out;
}

}  // namespace pelm::media::testing
