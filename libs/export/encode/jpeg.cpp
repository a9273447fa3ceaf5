/*
 * Compresses RGBA rows into a JPEG in memory and turns the library's fatal errors into an
 * `ExportError`. `jpeg` checks the image, fetches the profile and owns the error record and output
 * that `write_jpeg` fills. When libjpeg fails, `on_error` stores the text and jumps back into
 * `write_jpeg`, which returns false.
 */
#include "export/encode/jpeg.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <string>

#include "export/encode/icc.h"
#include "export/internal/image_check.h"

namespace pelm::exporter::encode {

namespace {

// The library's default error exit ends the process; this one jumps back to `write_jpeg`, whose
// frame holds nothing with a destructor.
struct JpegErr {
  // Must stay the first member: the library only knows a pointer to `pub`, and `on_error` casts it
  // back to the whole struct.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Swallows the messages that the default handler would print to stderr.
void on_message(j_common_ptr) {}

struct Output {
  unsigned char* data = nullptr;
  unsigned long size = 0;
};

bool write_jpeg(JpegErr& err, Output& out, const uint8_t* px, uint32_t width, uint32_t height,
                int quality, const uint8_t* icc, unsigned icc_size) {
  jpeg_compress_struct cinfo;
  // Fills in every default handler, so the two replacements have to come after it.
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error;
  err.pub.output_message = on_message;
  // Set before `jpeg_create_compress`, because that call can already raise an error.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out.data, &out.size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 4;
  // A libjpeg-turbo extension that reads four-byte pixels directly and ignores the fourth.
  // `jpeg_set_defaults` derives the file's colour space from it, so it is set first.
  cinfo.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // Markers are only accepted after `jpeg_start_compress` and before the first row.
  if (icc_size > 0) jpeg_write_icc_profile(&cinfo, icc, icc_size);
  const size_t stride = size_t{width} * 4;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(px + stride * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::expected<std::vector<uint8_t>, ExportError> jpeg(std::span<const uint8_t> pixels,
                                                      uint32_t width, uint32_t height,
                                                      int quality) {
  if (auto bad = internal::check_image(pixels, width, height)) return std::unexpected(*bad);
  const std::span<const uint8_t> icc = srgb_icc_profile();
  JpegErr err{};
  Output out;
  const bool ok = write_jpeg(err, out, pixels.data(), width, height, std::clamp(quality, 1, 100),
                             icc.data(), static_cast<unsigned>(icc.size()));
  std::vector<uint8_t> bytes;
  if (ok && out.data) bytes.assign(out.data, out.data + out.size);
  std::free(out.data);
  if (!ok) return std::unexpected(ExportError::Encode{"jpeg: " + std::string(err.message)});
  return bytes;
}

}  // namespace pelm::exporter::encode
