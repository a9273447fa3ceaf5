/*
 * Encodes RGBA pixels as lossless WebP in two stages: libwebp compresses the picture into a memory
 * writer, then a mux wraps that stream together with the sRGB profile. Small owner structs hold
 * the library's objects, so each early return releases whatever was acquired up to that point.
 */
#include "export/encode/webp.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <climits>
#include <string>

#include "export/encode/icc.h"
#include "export/internal/image_check.h"

namespace pelm::exporter::encode {

namespace {

// Gives the common encoder errors a readable text; the rest keep their number.
std::string encoder_text(WebPEncodingError e) {
  switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "the image is larger than 16383 pixels on a side";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "the file would be larger than 4 GiB";
    case VP8_ENC_ERROR_USER_ABORT:
      return "the encoding was stopped";
    default:
      return "the encoder failed (error " + std::to_string(static_cast<int>(e)) + ")";
  }
}

// Owners of the library's C objects.
struct Picture {
  WebPPicture p;
  Picture() { WebPPictureInit(&p); }
  ~Picture() { WebPPictureFree(&p); }
};
struct Writer {
  WebPMemoryWriter w;
  Writer() { WebPMemoryWriterInit(&w); }
  ~Writer() { WebPMemoryWriterClear(&w); }
};
struct Mux {
  WebPMux* m = WebPMuxNew();
  // `m` is null when allocation failed, and `WebPMuxDelete` accepts that.
  ~Mux() { WebPMuxDelete(m); }
};
struct MuxOut {
  WebPData d;
  MuxOut() { WebPDataInit(&d); }
  ~MuxOut() { WebPDataClear(&d); }
};

}  // namespace

std::expected<std::vector<uint8_t>, ExportError> webp_lossless(std::span<const uint8_t> pixels,
                                                               uint32_t width, uint32_t height) {
  if (auto bad = internal::check_image(pixels, width, height)) return std::unexpected(*bad);
  auto fail = [](std::string text) {
    return std::unexpected(ExportError::Encode{"webp: " + text});
  };
  // Runs before the casts to `int` below. At the largest side, 16383, a row is 65532 bytes.
  if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION || uint64_t{width} * 4 > INT_MAX)
    return fail(encoder_text(VP8_ENC_ERROR_BAD_DIMENSION));
  WebPConfig config;
  if (!WebPConfigInit(&config)) return fail("cannot set up the encoder");
  config.lossless = 1;
  // Keeps the colour of fully transparent pixels, which the encoder may otherwise change to
  // compress better.
  config.exact = 1;
  config.method = 4;
  config.quality = 75;
  Picture pic;
  // Must be set before the import, which would otherwise convert the pixels to YUV and lose
  // precision.
  pic.p.use_argb = 1;
  pic.p.width = static_cast<int>(width);
  pic.p.height = static_cast<int>(height);
  const bool opaque = internal::is_opaque(pixels);
  // The RGBX import ignores the fourth byte, so an opaque image is stored without alpha.
  const int imported =
      opaque ? WebPPictureImportRGBX(&pic.p, pixels.data(), static_cast<int>(width * 4))
             : WebPPictureImportRGBA(&pic.p, pixels.data(), static_cast<int>(width * 4));
  if (!imported) return fail(encoder_text(pic.p.error_code));
  Writer writer;
  // `WebPEncode` delivers its output through this callback, which appends to `writer.w`.
  pic.p.writer = WebPMemoryWrite;
  pic.p.custom_ptr = &writer.w;
  if (!WebPEncode(&config, &pic.p)) return fail(encoder_text(pic.p.error_code));

  // The extended container with the ICC profile.
  const std::span<const uint8_t> icc = srgb_icc_profile();
  Mux mux;
  if (!mux.m) return fail("out of memory");
  const WebPData image{writer.w.mem, writer.w.size};
  // The 0 means the mux does not copy the stream. `writer` is declared before `mux`, so it is
  // destroyed after it and the bytes stay valid through assembly.
  if (WebPMuxSetImage(mux.m, &image, 0) != WEBP_MUX_OK) return fail("cannot build the container");
  // If the profile could not be built, the image is still written, just without one.
  if (!icc.empty()) {
    const WebPData profile{icc.data(), icc.size()};
    if (WebPMuxSetChunk(mux.m, "ICCP", &profile, 0) != WEBP_MUX_OK)
      return fail("cannot add the colour profile");
  }
  MuxOut out;
  if (WebPMuxAssemble(mux.m, &out.d) != WEBP_MUX_OK) return fail("cannot build the container");
  // Copies the file out before `out` frees the library's buffer.
  return std::vector<uint8_t>(out.d.bytes, out.d.bytes + out.d.size);
}

}  // namespace pelm::exporter::encode
