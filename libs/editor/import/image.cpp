#include "editor/import/image.h"

#include <openssl/evp.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "editor/internal/path_name.h"
#include "media/decode/decode.h"
#include "media/decode/orientation.h"
#include "media/icc/transform.h"

namespace pelm::editor::import {
namespace {

std::string cannot_read(const std::string& message) {
  return "the image cannot be read (" + message + ")";
}

std::string too_large() {
  return "the image is too large to import (more than " +
         std::to_string(IMPORT_PIXEL_LIMIT / 1'000'000) + " megapixels)";
}

bool begins(std::span<const uint8_t> bytes, size_t at, std::string_view magic) {
  if (bytes.size() < at + magic.size()) return false;
  return std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

uint32_t be16(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} << 8 | b[at + 1];
}

// Converts straight RGBA to sRGB in place when the profile builds a transform that changes
// colours. A profile the transform refuses leaves the pixels as they are (read as sRGB).
void to_srgb(const std::optional<media::Bytes>& icc, std::span<uint8_t> rgba) {
  if (!icc) return;
  const auto transform = media::Transform::from_icc(*icc);
  if (transform && !transform->is_identity()) transform->applier().apply(rgba);
}

// round(scale x side) clamped to 1 .. cap (halves away from zero).
uint32_t scaled_side(double scale, uint32_t side, uint32_t cap) {
  const double v = std::round(scale * side);
  if (!(v >= 1)) return 1;
  if (v >= cap) return cap;
  return static_cast<uint32_t>(v);
}

// ---- PNG encoding ------------------------------------------------------------------------------

// What libpng's callbacks reach. Trivially destructible: libpng errors leave through longjmp.
struct PngSink {
  std::vector<uint8_t>* out = nullptr;
  bool out_of_memory = false;
  char message[256] = {};
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::strncpy(sink->message, message ? message : "error", sizeof sink->message - 1);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void write_png_bytes(png_structp png, png_bytep data, size_t n) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->out->insert(sink->out->end(), data, data + n);
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
  }
  // Outside the catch block, so the longjmp skips no live C++ object.
  if (sink->out_of_memory) png_error(png, "out of memory");
}

void flush_png(png_structp) {}

// Each guarded call sets the jump target around libpng entries with no C++ object alive between.
bool guarded_header(png_structp png, png_infop info, uint32_t width, uint32_t height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  return true;
}

bool guarded_rows(png_structp png, const uint8_t* rgba, uint32_t width, uint32_t height) {
  if (setjmp(png_jmpbuf(png))) return false;
  const size_t stride = size_t{width} * 4;
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba + stride * y));  // libpng does not write it
  png_write_end(png, nullptr);
  return true;
}

// ---- Names -------------------------------------------------------------------------------------

// The length of the valid UTF-8 sequence at `s[i]`, or the length of its longest valid start
// (at least 1) negated when the bytes there are not valid UTF-8.
int utf8_step(std::string_view s, size_t i) {
  const auto b = static_cast<uint8_t>(s[i]);
  if (b < 0x80) return 1;
  int len = 0;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    if (i + k >= s.size()) return -k;
    const auto c = static_cast<uint8_t>(s[i + k]);
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return -k;
  }
  return len;
}

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lenient_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const int step = utf8_step(s, i);
    if (step > 0) {
      out.append(s.substr(i, static_cast<size_t>(step)));
      i += static_cast<size_t>(step);
    } else {
      out.append("\xEF\xBF\xBD");
      i += static_cast<size_t>(-step);
    }
  }
  return out;
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// True when the text holds anything but white space (invalid bytes count as something).
bool has_content(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const int step = utf8_step(s, i);
    if (step <= 0) return true;
    char32_t c = static_cast<uint8_t>(s[i]);
    if (step > 1) {
      c &= 0x3F >> (step - 1);
      for (int k = 1; k < step; ++k) c = c << 6 | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    }
    if (!is_white_space(c)) return true;
    i += static_cast<size_t>(step);
  }
  return false;
}

// Stores the input file as it is, named by its own hash.
Prepared unchanged(std::vector<uint8_t> bytes, ImageKind kind, uint32_t width, uint32_t height,
                   std::vector<std::string> warnings) {
  Prepared p;
  p.path = asset_path(bytes, kind);
  p.bytes = std::move(bytes);
  p.warnings = std::move(warnings);
  p.width = width;
  p.height = height;
  p.kind = kind;
  return p;
}

// The upright size of a PNG or JPEG within the pixel limit, or the error `prepare` fails with.
std::expected<std::pair<uint32_t, uint32_t>, std::string> import_size(
    std::span<const uint8_t> bytes, ImageKind kind) {
  const auto probed = media::probe(bytes, IMPORT_PIXEL_LIMIT);
  if (probed) return *probed;
  const std::string& message = probed.error().message;
  if (message.find("pixel limit") != std::string::npos) return std::unexpected(too_large());
  if (kind != ImageKind::Jpeg) return std::unexpected(cannot_read(message));
  auto size = jpeg_size(bytes);
  if (!size) return std::unexpected(cannot_read(message));
  if (uint64_t{size->first} * size->second > IMPORT_PIXEL_LIMIT)
    return std::unexpected(too_large());
  if (media::swaps_sides(media::jpeg_orientation(bytes))) std::swap(size->first, size->second);
  return *size;
}

// A reduction of straight RGBA pixels to a smaller (or larger) size by box averages.
struct Reduction {
  const uint8_t* src = nullptr;
  uint32_t width = 0, height = 0;
  uint32_t target_width = 0, target_height = 0;
  std::vector<std::pair<uint32_t, uint32_t>> columns;  // source column box of each target column
  uint8_t* out = nullptr;
};

// The source box [lo, hi) of target index i along an axis of `from` source and `to` target pixels.
std::pair<uint32_t, uint32_t> box_of(uint64_t i, uint64_t from, uint64_t to) {
  const uint64_t lo = from * i / to;
  const uint64_t hi = std::min(std::max(from * (i + 1) / to, lo + 1), from);
  return {static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
}

// Adds the pixels [x0, x1) of one row to the sums: colour times alpha, then alpha. Runs of at most
// 65,536 pixels are summed in 32 bits (255 x 255 x 65,536 < 2^32) before they reach the 64-bit
// sums.
void add_run(const uint8_t* row, uint32_t x0, uint32_t x1, std::array<uint64_t, 4>& s) {
  while (x0 < x1) {
    const uint32_t end = x1 - x0 > 65'536 ? x0 + 65'536 : x1;
    uint32_t r = 0, g = 0, b = 0, a = 0;
    for (const uint8_t* px = row + size_t{x0} * 4; px != row + size_t{end} * 4; px += 4) {
      const uint32_t alpha = px[3];
      r += px[0] * alpha;
      g += px[1] * alpha;
      b += px[2] * alpha;
      a += alpha;
    }
    s[0] += r;
    s[1] += g;
    s[2] += b;
    s[3] += a;
    x0 = end;
  }
}

// Computes target rows [row_begin, row_end) with `sums` (one entry per target column) as scratch.
void reduce_rows(const Reduction& r, uint32_t row_begin, uint32_t row_end,
                 std::vector<std::array<uint64_t, 4>>& sums) {
  const size_t stride = size_t{r.width} * 4;
  for (uint32_t i = row_begin; i < row_end; ++i) {
    const auto [y0, y1] = box_of(i, r.height, r.target_height);
    std::fill(sums.begin(), sums.end(), std::array<uint64_t, 4>{});
    for (uint32_t y = y0; y < y1; ++y) {
      const uint8_t* row = r.src + stride * y;
      for (uint32_t j = 0; j < r.target_width; ++j)
        add_run(row, r.columns[j].first, r.columns[j].second, sums[j]);
    }
    uint8_t* dst = r.out + size_t{r.target_width} * 4 * i;
    for (uint32_t j = 0; j < r.target_width; ++j, dst += 4) {
      const auto& s = sums[j];
      const uint64_t n = uint64_t{r.columns[j].second - r.columns[j].first} * (y1 - y0);
      const uint64_t a = s[3];
      for (int c = 0; c < 3; ++c)
        dst[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min<uint64_t>((s[c] + a / 2) / a, 255));
      dst[3] = static_cast<uint8_t>(std::min<uint64_t>((a + n / 2) / n, 255));
    }
  }
}

// libpng's standard settings, or, for throw-away previews, the fastest zlib level with one
// cheap row filter (a larger file, written several times faster).
enum class PngSpeed { Standard, Fast };

std::expected<std::vector<uint8_t>, std::string> encode_png_as(std::span<const uint8_t> rgba,
                                                               uint32_t width, uint32_t height,
                                                               PngSpeed speed) {
  if (width == 0 || height == 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX)
    return std::unexpected("png: image size " + std::to_string(width) + "x" +
                           std::to_string(height) + " cannot be written");
  if (rgba.size() / 4 / width < height)
    return std::unexpected(std::string("png: the pixel buffer is shorter than the image"));
  std::vector<uint8_t> out;
  PngSink sink;
  sink.out = &out;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  if (ok) {
    png_set_write_fn(png, &sink, write_png_bytes, flush_png);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    if (speed == PngSpeed::Fast) {
      png_set_compression_level(png, 1);
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    }
    ok = guarded_header(png, info, width, height) && guarded_rows(png, rgba.data(), width, height);
  } else {
    std::strncpy(sink.message, "out of memory", sizeof sink.message - 1);
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok) return std::unexpected(std::string("png: ") + sink.message);
  return out;
}

}  // namespace

std::string_view extension(ImageKind kind) {
  switch (kind) {
    case ImageKind::Png:
      return "png";
    case ImageKind::Jpeg:
      return "jpg";
    case ImageKind::Webp:
      return "webp";
    case ImageKind::Gif:
      return "gif";
    case ImageKind::Tiff:
      return "tiff";
    case ImageKind::Heic:
      return "heic";
    case ImageKind::Bmp:
      return "bmp";
  }
  return "png";
}

std::optional<ImageKind> sniff(std::span<const uint8_t> bytes) {
  if (begins(bytes, 0, "\x89PNG\r\n\x1A\n")) return ImageKind::Png;
  if (begins(bytes, 0, "\xFF\xD8\xFF")) return ImageKind::Jpeg;
  if (begins(bytes, 0, "RIFF") && begins(bytes, 8, "WEBP")) return ImageKind::Webp;
  if (begins(bytes, 0, "GIF87a") || begins(bytes, 0, "GIF89a")) return ImageKind::Gif;
  if (begins(bytes, 0, std::string_view("II\x2A\x00", 4)) ||
      begins(bytes, 0, std::string_view("MM\x00\x2A", 4)))
    return ImageKind::Tiff;
  if (bytes.size() >= 12 && begins(bytes, 4, "ftyp")) {
    static constexpr std::array<std::string_view, 9> BRANDS{"heic", "heix", "hevc", "hevx", "mif1",
                                                            "msf1", "heim", "heis", "avif"};
    for (std::string_view brand : BRANDS)
      if (begins(bytes, 8, brand)) return ImageKind::Heic;
  }
  if (bytes.size() > 26 && begins(bytes, 0, "BM")) return ImageKind::Bmp;
  return std::nullopt;
}

std::optional<std::pair<uint32_t, uint32_t>> jpeg_size(std::span<const uint8_t> bytes) {
  size_t pos = 2;
  while (bytes.size() >= 10 && pos <= bytes.size() - 10) {
    if (bytes[pos] != 0xFF || bytes[pos + 1] == 0xFF) {
      pos += 1;
      continue;
    }
    const uint8_t marker = bytes[pos + 1];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      pos += 2;
      continue;
    }
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      const uint32_t height = be16(bytes, pos + 5);
      const uint32_t width = be16(bytes, pos + 7);
      if (width == 0 || height == 0) return std::nullopt;
      return std::pair{width, height};
    }
    pos += 2 + be16(bytes, pos + 2);
  }
  return std::nullopt;
}

std::optional<std::pair<uint32_t, uint32_t>> size_of(std::span<const uint8_t> bytes) {
  if (auto p = media::probe(bytes, UINT64_MAX)) return *p;
  if (sniff(bytes) == ImageKind::Jpeg) return jpeg_size(bytes);
  return std::nullopt;
}

std::expected<Prepared, std::string> prepare(std::vector<uint8_t> bytes) {
  const auto kind = sniff(bytes);
  if (kind != ImageKind::Png && kind != ImageKind::Jpeg)
    return std::unexpected("not a PNG or JPEG image");
  const auto size = import_size(bytes, *kind);
  if (!size) return std::unexpected(size.error());
  auto [width, height] = *size;

  auto decoded = media::decode_with(bytes, IMPORT_PIXEL_LIMIT);
  if (!decoded) {
    // A JPEG whose header reads is kept: the decoder may do better when it is drawn.
    if (*kind == ImageKind::Jpeg && width <= MAX_SIDE && height <= MAX_SIDE) {
      std::string warning = "the JPEG's image data does not decode (" + decoded.error().message +
                            "): it may not show";
      return unchanged(std::move(bytes), *kind, width, height, {std::move(warning)});
    }
    return std::unexpected(cannot_read(decoded.error().message));
  }
  if (decoded->width <= MAX_SIDE && decoded->height <= MAX_SIDE)
    return unchanged(std::move(bytes), *kind, decoded->width, decoded->height,
                     std::move(decoded->warnings));

  // The input is not stored: let it go before the large buffers of the reduction exist.
  std::vector<uint8_t>().swap(bytes);
  width = decoded->width;
  height = decoded->height;
  const double scale = double{MAX_SIDE} / std::max(width, height);
  const uint32_t new_width = scaled_side(scale, width, MAX_SIDE);
  const uint32_t new_height = scaled_side(scale, height, MAX_SIDE);
  to_srgb(decoded->icc, decoded->rgba);
  media::Bytes reduced = downscale(decoded->rgba, width, height, new_width, new_height);
  media::Bytes().swap(decoded->rgba);  // the full-size pixels are not needed any more
  auto png = encode_png(reduced, new_width, new_height);
  if (!png) return std::unexpected(png.error());
  media::Bytes().swap(reduced);

  Prepared p;
  p.path = asset_path(*png, ImageKind::Png);
  p.bytes = std::move(*png);
  p.warnings = std::move(decoded->warnings);
  p.warnings.push_back("the " + std::to_string(width) + "\u00D7" + std::to_string(height) +
                       " image was scaled down to " + std::to_string(new_width) + "\u00D7" +
                       std::to_string(new_height) + " (the canvas draws at most " +
                       std::to_string(MAX_SIDE) + " pixels a side)");
  p.width = new_width;
  p.height = new_height;
  p.kind = ImageKind::Png;
  return p;
}

std::expected<Preview, std::string> preview_png(std::span<const uint8_t> bytes, uint32_t longest) {
  auto decoded = media::decode_with(bytes, IMPORT_PIXEL_LIMIT);
  if (!decoded) return std::unexpected(cannot_read(decoded.error().message));
  to_srgb(decoded->icc, decoded->rgba);
  const uint32_t w = decoded->width, h = decoded->height;
  const double scale =
      std::min(static_cast<double>(std::max(longest, 1u)) / std::max(std::max(w, h), 1u), 1.0);
  const uint32_t pw = scaled_side(scale, w, UINT32_MAX);
  const uint32_t ph = scaled_side(scale, h, UINT32_MAX);
  std::expected<std::vector<uint8_t>, std::string> png;
  if (pw == w && ph == h) {
    png = encode_png_as(decoded->rgba, w, h, PngSpeed::Fast);
  } else {
    png = encode_png_as(downscale(decoded->rgba, w, h, pw, ph), pw, ph, PngSpeed::Fast);
  }
  if (!png) return std::unexpected(png.error());
  return Preview{std::move(*png), pw, ph};
}

std::expected<std::vector<uint8_t>, std::string> encode_png(std::span<const uint8_t> rgba,
                                                            uint32_t width, uint32_t height) {
  return encode_png_as(rgba, width, height, PngSpeed::Standard);
}

media::Bytes downscale(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                       uint32_t target_width, uint32_t target_height) {
  media::Bytes out(size_t{target_width} * target_height * 4);
  if (width == 0 || height == 0 || rgba.size() / 4 / width < height) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    return out;
  }
  if (target_width == 0 || target_height == 0) return out;
  Reduction r{rgba.data(), width, height, target_width, target_height, {}, out.data()};
  r.columns.resize(target_width);
  for (uint32_t j = 0; j < target_width; ++j) r.columns[j] = box_of(j, width, target_width);
  // Large images are reduced in bands of target rows on a few threads; each band owns its sums.
  const uint64_t pixels = uint64_t{width} * height;
  uint32_t bands =
      pixels >= (uint64_t{1} << 20) ? std::clamp(std::thread::hardware_concurrency(), 1u, 4u) : 1;
  bands = std::min(bands, target_height);
  std::vector<std::vector<std::array<uint64_t, 4>>> sums(bands);
  for (auto& band : sums) band.resize(target_width);
  auto band_rows = [&](uint32_t b) {
    return std::pair{static_cast<uint32_t>(uint64_t{target_height} * b / bands),
                     static_cast<uint32_t>(uint64_t{target_height} * (b + 1) / bands)};
  };
  std::vector<std::jthread> workers;
  uint32_t started = 1;  // band 0 runs here
  try {
    for (; started < bands; ++started) {
      workers.emplace_back([&r, &sums, band_rows, started] {
        const auto [lo, hi] = band_rows(started);
        reduce_rows(r, lo, hi, sums[started]);
      });
    }
  } catch (const std::system_error&) {
    // No thread to be had: the bands not started run here.
  }
  const auto [lo, hi] = band_rows(0);
  reduce_rows(r, lo, hi, sums[0]);
  for (uint32_t b = started; b < bands; ++b) {
    const auto [blo, bhi] = band_rows(b);
    reduce_rows(r, blo, bhi, sums[b]);
  }
  workers.clear();  // joins the bands still running
  return out;
}

std::string content_hash(std::span<const uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
      length < 16)
    std::abort();  // SHA-256 is always available in libcrypto
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out(32, '0');
  for (size_t i = 0; i < 16; ++i) {
    out[2 * i] = HEX[digest[i] >> 4];
    out[2 * i + 1] = HEX[digest[i] & 15];
  }
  return out;
}

std::string asset_path(std::span<const uint8_t> bytes, ImageKind kind) {
  std::string path = "Assets/" + content_hash(bytes) + ".";
  path += extension(kind);
  return path;
}

std::string name_for(std::string_view path) {
  std::string_view name = internal::last_component(path);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  if (name.empty()) return "Image";
  return lenient_utf8(name);
}

bool is_image_path(std::string_view path) {
  const auto ext = internal::extension_of(path);
  if (!ext) return false;
  // Every accepted extension is ASCII, so a non-UTF-8 extension never matches.
  static constexpr std::array<std::string_view, 11> IMAGES{
      "png", "jpg", "jpeg", "gif", "webp", "bmp", "tif", "tiff", "heic", "heif", "avif"};
  for (std::string_view e : IMAGES)
    if (internal::ascii_iequal(*ext, e)) return true;
  return false;
}

bool is_svg_path(std::string_view path) {
  const auto ext = internal::extension_of(path);
  return ext && internal::ascii_iequal(*ext, "svg");
}

doc::Element element(doc::Id id, std::string_view path, std::string_view name, double width,
                     double height) {
  doc::Element e(id, doc::ElementKind::Rect{});
  e.name = has_content(name) ? std::string(name) : std::string("Image");
  e.position = doc::Position{doc::Coord::Value{0}, doc::Coord::Value{0}};
  e.size = doc::Size{doc::Dim::Fixed{width}, doc::Dim::Fixed{height}, std::nullopt};
  doc::FillLayer fill;
  fill.id = doc::Id{id.value + 1};
  fill.paint = paint(path);
  e.fills.push_back(std::move(fill));
  return e;
}

doc::Paint paint(std::string_view path) {
  doc::ImageFill fill;
  fill.src = std::string(path);
  return doc::Paint::Image{std::move(fill)};
}

}  // namespace pelm::editor::import
