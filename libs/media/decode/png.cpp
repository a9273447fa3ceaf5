#include "media/decode/png.h"

#include <png.h>

#include <cstring>
#include <string>

#include "media/decode/row_pipe.h"
#include "media/decode/row_sink.h"
#include "media/internal/buffer.h"

namespace pelm::media {
namespace {

// Ancillary chunks (an iCCP profile above all) may not decompress to more than this.
constexpr png_alloc_size_t CHUNK_LIMIT = 16u << 20;

// What libpng's callbacks reach through their user pointers. Everything here is trivially
// destructible: libpng's errors leave through longjmp, which must skip no C++ destructor.
struct PngContext {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  bool ran_out = false;  // the input ended before libpng had what it asked for
  int passes = 1;
  char message[256] = {};
};

void on_error(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
  std::strncpy(ctx->message, message ? message : "error", sizeof ctx->message - 1);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, size_t n) {
  auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
  if (n > ctx->size - ctx->pos) {
    ctx->ran_out = true;
    png_error(png, "unexpected end of data");
  }
  std::memcpy(out, ctx->data + ctx->pos, n);
  ctx->pos += n;
}

// Owns libpng's read structures for one decode. Not movable: libpng holds a pointer to `ctx`.
class PngReader {
 public:
  explicit PngReader(std::span<const uint8_t> bytes) {
    ctx.data = bytes.data();
    ctx.size = bytes.size();
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, on_error, on_warning);
    if (png) info = png_create_info_struct(png);
    if (!png || !info) return;
    png_set_read_fn(png, &ctx, read_bytes);
    // The caller's pixel limit decides the size; libpng's own side limits would refuse earlier.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(png, CHUNK_LIMIT);
    png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }

  bool ready() const { return png && info; }
  std::string error() const { return std::string("png: ") + ctx.message; }

  PngContext ctx;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

// Each guarded call sets the jump target right around one libpng entry, with no C++ object alive
// in between, and reports whether libpng finished without an error.
bool guarded_read_info(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

// Asks for 8-bit RGBA rows whatever is stored, and Adam7 handling.
bool guarded_start(png_structp png, png_infop info, PngContext* ctx) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  ctx->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool guarded_read_row(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

struct Header {
  uint32_t width = 0;
  uint32_t height = 0;
  bool interlaced = false;
  std::optional<Bytes> icc;
};

Result<Header> read_header(PngReader& r, uint64_t limit) {
  if (!r.ready()) return fail("png: image too large");
  if (!guarded_read_info(r.png, r.info)) return fail(r.error());
  Header h;
  h.width = png_get_image_width(r.png, r.info);
  h.height = png_get_image_height(r.png, r.info);
  h.interlaced = png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE;
  if (auto ok = check_size("png", h.width, h.height, limit); !ok)
    return std::unexpected(ok.error());
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(r.png, r.info, &name, &compression, &profile, &length) != 0 && profile) {
    h.icc.emplace(profile, profile + length);
  }
  return h;
}

// Starts decoding and checks that rows come out as 8-bit RGBA.
Result<void> start(PngReader& r) {
  if (!guarded_start(r.png, r.info, &r.ctx)) return fail(r.error());
  const auto type = png_get_color_type(r.png, r.info);
  if (type == PNG_INDEXED) return fail("png: palette not expanded");
  if (type != PNG_RGBA || png_get_bit_depth(r.png, r.info) != 8) {
    return fail("png: unexpected output format");
  }
  return {};
}

// The error of a failed row read: the data ran out means fewer rows than the header declares.
MediaError row_error(const PngReader& r) {
  const bool short_data = r.ctx.ran_out ||
                          std::strcmp(r.ctx.message, "Not enough image data") == 0 ||
                          std::strcmp(r.ctx.message, "Not enough compressed data") == 0;
  return MediaError{short_data ? "png: short image data" : r.error()};
}

// A buffer of `rows` rows of `width` RGBA pixels, or nothing when it cannot be had.
std::optional<Bytes> rgba_buffer(uint32_t width, uint32_t rows) {
  return internal::try_bytes(uint64_t{width} * rows * 4);
}

// Decodes every pass of the image into `buffer` (height rows of width x 4 bytes). Rows are read
// one by one, so no table of row pointers (8 bytes a row) is needed beside the pixels; each Adam7
// pass adds its pixels to the rows already there.
Result<void> read_all(PngReader& r, uint32_t width, uint32_t height, Bytes& buffer) {
  const uint64_t stride = uint64_t{width} * 4;
  for (int pass = 0; pass < r.ctx.passes; ++pass) {
    for (uint32_t y = 0; y < height; ++y) {
      if (!guarded_read_row(r.png, buffer.data() + y * stride))
        return std::unexpected(row_error(r));
    }
  }
  return {};
}

}  // namespace

Result<void> expand_row(uint8_t colour_type, std::span<const uint8_t> row, Bytes& out) {
  out.clear();
  switch (colour_type) {
    case PNG_GREY:
      out.reserve(row.size() * 4);
      for (uint8_t g : row) out.insert(out.end(), {g, g, g, 255});
      return {};
    case PNG_RGB:
      out.reserve(row.size() / 3 * 4);
      for (size_t i = 0; i + 3 <= row.size(); i += 3) {
        out.insert(out.end(), {row[i], row[i + 1], row[i + 2], 255});
      }
      return {};
    case PNG_GREY_ALPHA:
      out.reserve(row.size() * 2);
      for (size_t i = 0; i + 2 <= row.size(); i += 2) {
        out.insert(out.end(), {row[i], row[i], row[i], row[i + 1]});
      }
      return {};
    case PNG_RGBA:
      out.assign(row.begin(), row.end());
      return {};
    default:
      return fail("png: palette not expanded");
  }
}

Result<std::pair<uint32_t, uint32_t>> probe_png(std::span<const uint8_t> bytes, uint64_t limit) {
  PngReader r(bytes);
  auto h = read_header(r, limit);
  if (!h) return std::unexpected(h.error());
  return std::pair{h->width, h->height};
}

Result<Decoded> decode_png_full(std::span<const uint8_t> bytes, uint64_t limit) {
  PngReader r(bytes);
  auto h = read_header(r, limit);
  if (!h) return std::unexpected(h.error());
  // The output buffer is sized before libpng sizes its own row buffers.
  auto buffer = rgba_buffer(h->width, h->height);
  if (!buffer) return fail("png: image too large");
  if (auto ok = start(r); !ok) return std::unexpected(ok.error());
  if (auto ok = read_all(r, h->width, h->height, *buffer); !ok) return std::unexpected(ok.error());
  return Decoded{std::move(*buffer), {}, std::move(h->icc), h->width, h->height};
}

Result<DecodedLevel> decode_png_level(std::span<const uint8_t> bytes, uint64_t limit,
                                      const LevelChooser& chooser) {
  PngReader r(bytes);
  auto h = read_header(r, limit);
  if (!h) return std::unexpected(h.error());
  const uint32_t w = h->width, ht = h->height;
  std::vector<std::string> warnings;
  auto transform = icc_transform(h->icc, warnings);
  auto shrink = Shrink::create(w, ht, chooser(w, ht));
  if (!shrink) return fail("png: bad size " + std::to_string(w) + "x" + std::to_string(ht));
  auto scratch = rgba_buffer(w, 1);
  if (!scratch) return fail("png: image too large");
  RowSink sink{{}, std::move(*scratch), std::move(*shrink), std::nullopt};
  if (transform) sink.applier.emplace(*transform);
  const uint64_t stride = uint64_t{w} * 4;
  if (h->interlaced) {
    // Adam7 rows arrive pass by pass, so the whole image is gathered first.
    auto buffer = rgba_buffer(w, ht);
    if (!buffer) return fail("png: image too large");
    if (auto ok = start(r); !ok) return std::unexpected(ok.error());
    if (auto ok = read_all(r, w, ht, *buffer); !ok) return std::unexpected(ok.error());
    for (uint32_t y = 0; y < ht; ++y)
      sink.push_straight(std::span(*buffer).subspan(y * stride, stride));
  } else {
    auto row = rgba_buffer(w, 1);
    if (!row) return fail("png: image too large");
    sink.row = std::move(*row);
    if (auto ok = start(r); !ok) return std::unexpected(ok.error());
    auto read = [&](uint8_t* row) -> Result<void> {
      if (!guarded_read_row(r.png, row)) return std::unexpected(row_error(r));
      return {};
    };
    if (auto ok = stream_rows("png", ht, stride, read, sink); !ok)
      return std::unexpected(ok.error());
  }
  const uint32_t level = sink.shrink.halvings();
  auto out = std::move(sink.shrink).finish();
  if (!out) return fail("png: short image data");
  return DecodedLevel{
      std::move(out->rgba), out->width, out->height, std::move(warnings), w, ht, level};
}

}  // namespace pelm::media
