/*
 * Writes RGBA pixels as a PNG into a growing vector. `png` checks the image, picks RGB or RGBA by
 * whether every pixel is opaque, and hands `write_png` a job that holds the output and the error
 * text. libpng passes finished bytes to `on_write`, while a failure goes through `on_error`, which
 * jumps back to the `setjmp` in `write_png`.
 */
#include "export/encode/png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "export/internal/image_check.h"

namespace pelm::exporter::encode {

namespace {

// Everything the libpng callbacks touch. Only trivially destructible state lives in the frame
// that calls setjmp, so a longjmp out of libpng skips no destructor.
struct PngJob {
  std::vector<uint8_t>* out;
  char message[256];
  bool out_of_memory;
};

// libpng requires that an error handler does not return. The text is copied into the job first,
// cut to 255 characters if longer.
void on_error(png_structp png, png_const_charp msg) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", msg ? msg : "unknown error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  try {
    job->out->insert(job->out->end(), data, data + n);
  } catch (...) {
    job->out_of_memory = true;
    png_error(png, "out of memory");
  }
}

void on_flush(png_structp) {}

// Returns false with job.message set on failure.
bool write_png(PngJob& job, const uint8_t* px, uint32_t width, uint32_t height, bool opaque) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
  if (!png) {
    std::snprintf(job.message, sizeof job.message, "cannot start the encoder");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // A null `info` short-circuits the test before `setjmp` runs. After a jump the message is
  // already set, so only the null case writes one.
  if (!info || setjmp(png_jmpbuf(png))) {
    if (!info) std::snprintf(job.message, sizeof job.message, "cannot start the encoder");
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &job, on_write, on_flush);
  png_set_IHDR(png, info, width, height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  // Comes after `png_write_info`, because it changes how rows are read and not what the header
  // says.
  if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the fourth byte of each pixel
  // Input rows are four bytes per pixel even when the file is RGB. Widening to `size_t` first
  // keeps the product from wrapping at 32 bits.
  const size_t stride = size_t{width} * 4;
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, px + stride * y);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::expected<std::vector<uint8_t>, ExportError> png(std::span<const uint8_t> pixels,
                                                     uint32_t width, uint32_t height) {
  if (auto bad = internal::check_image(pixels, width, height)) return std::unexpected(*bad);
  std::vector<uint8_t> out;
  // The job only points to `out`, which lives in this frame, outside the one the jump returns to.
  PngJob job{&out, {}, false};
  if (!write_png(job, pixels.data(), width, height, internal::is_opaque(pixels)))
    return std::unexpected(ExportError::Encode{"png: " + std::string(job.message)});
  return out;
}

}  // namespace pelm::exporter::encode
