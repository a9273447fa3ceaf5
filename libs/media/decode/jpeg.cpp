/*
 * Decodes JPEGs through libjpeg, turning its longjmp errors into Result values and its rows into
 * upright RGBA. Each entry point keeps a JpegReader on its stack, reads the headers and checks the
 * size; the two decoding ones also fetch the ICC profile, start RGBA output and pull rows. The
 * libjpeg calls that parse data sit in guarded_ functions that each set the jump target anew,
 * because a target is dead once the function that called setjmp has returned. A level decode feeds
 * a RowSink, straight from the decoder or out of a full-size buffer.
 */
#include "media/decode/jpeg.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "media/decode/orientation.h"
#include "media/decode/row_pipe.h"
#include "media/decode/row_sink.h"
#include "media/internal/buffer.h"

namespace pelm::media {
namespace {

// libjpeg's error manager with our jump target and message. Trivially destructible: errors leave
// libjpeg through longjmp, which must skip no C++ destructor.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error_exit(j_common_ptr c) {
  // The cast holds because mgr is the first member of JpegError, so both share one address; mgr
  // must stay first. The message is formatted before the jump, since JpegReader::error() reads it
  // afterwards.
  auto* e = reinterpret_cast<JpegError*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}

// These empty hooks replace the ones that print to stderr. Truncation is reported through
// jpeg_truncated instead.
void on_emit(j_common_ptr, int) {}
void on_output(j_common_ptr) {}

// Stops files with too many scans, which would otherwise make the decoder loop for a long time.
void on_progress(j_common_ptr c) {
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  // The test is strict, so a file with exactly JPEG_MAX_SCANS scans still decodes. libjpeg also
  // calls this hook inside jpeg_start_decompress, where a multi-scan file is read in.
  if (d->input_scan_number > JPEG_MAX_SCANS) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    std::snprintf(e->message, sizeof e->message, "more than %d scans", JPEG_MAX_SCANS);
    std::longjmp(e->jump, 1);
  }
}

// Owns one decompressor. Not movable: libjpeg holds pointers into it.
class JpegReader {
 public:
  JpegReader() {
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&err, 0, sizeof err);
    std::memset(&progress, 0, sizeof progress);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = on_error_exit;
    err.mgr.emit_message = on_emit;
    err.mgr.output_message = on_output;
    progress.progress_monitor = on_progress;
  }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;
  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }

  std::string error() const { return std::string("jpeg: ") + err.message; }

  jpeg_decompress_struct cinfo;
  JpegError err;
  jpeg_progress_mgr progress;
  bool created = false;
  int header = 0;
};

// Creates the decompressor, reads the headers and refuses sides above 16,384 pixels.
bool guarded_open(JpegReader* r, const uint8_t* data, size_t size, bool keep_icc) {
  // An error in any call below returns here with a nonzero value. This frame holds just pointers
  // and integers, so the jump passes over no destructor; keep it that way in each guarded_
  // function.
  if (setjmp(r->err.jump)) return false;
  // Set before the create call, so that the destructor also frees what a create that failed
  // halfway had allocated.
  r->created = true;
  jpeg_create_decompress(&r->cinfo);
  // The memory manager exists only after the create call, which also clears the struct apart from
  // a few fields such as err. The cap and the progress hook would be lost if they were set in the
  // constructor.
  r->cinfo.mem->max_memory_to_use = JPEG_MAX_MEMORY;
  r->cinfo.progress = &r->progress;
  jpeg_mem_src(&r->cinfo, data,
               static_cast<unsigned long>(
                   std::min<size_t>(size, std::numeric_limits<unsigned long>::max())));
  // Must come before jpeg_read_header, which otherwise skips these segments. ICC profiles travel
  // in APP2, and 0xFFFF keeps each segment at full length.
  if (keep_icc) jpeg_save_markers(&r->cinfo, JPEG_APP0 + 2, 0xFFFF);
  // With FALSE, a file of tables without an image is a return value rather than an error;
  // jpeg_decoder turns it into "no header".
  r->header = jpeg_read_header(&r->cinfo, FALSE);
  if (r->header == JPEG_HEADER_OK &&
      (r->cinfo.image_width > JPEG_MAX_SIDE || r->cinfo.image_height > JPEG_MAX_SIDE)) {
    // Goes through on_error_exit and so jumps back to the setjmp above, with libjpeg's own wording
    // as the message.
    ERREXIT1(&r->cinfo, JERR_IMAGE_TOO_BIG, JPEG_MAX_SIDE);
  }
  return true;
}

bool guarded_icc(JpegReader* r, JOCTET** data, unsigned int* length) {
  if (setjmp(r->err.jump)) return false;
  // Having no profile is no failure: the result is true with a null pointer, which read_icc turns
  // into nullopt.
  if (!jpeg_read_icc_profile(&r->cinfo, data, length)) *data = nullptr;
  return true;
}

bool guarded_start(JpegReader* r) {
  if (setjmp(r->err.jump)) return false;
  jpeg_start_decompress(&r->cinfo);
  return true;
}

bool guarded_read(JpegReader* r, JSAMPARRAY rows, JDIMENSION count, JDIMENSION* got) {
  if (setjmp(r->err.jump)) return false;
  *got = jpeg_read_scanlines(&r->cinfo, rows, count);
  return true;
}

// The decompressor positioned after the headers, its size checked against the limit.
Result<void> jpeg_decoder(JpegReader& r, std::span<const uint8_t> bytes, uint64_t limit,
                          bool keep_icc) {
  if (!guarded_open(&r, bytes.data(), bytes.size(), keep_icc)) return fail(r.error());
  if (r.header != JPEG_HEADER_OK) return fail("jpeg: no header");
  return check_size("jpeg", r.cinfo.image_width, r.cinfo.image_height, limit);
}

Result<std::optional<Bytes>> read_icc(JpegReader& r) {
  JOCTET* data = nullptr;
  unsigned int length = 0;
  if (!guarded_icc(&r, &data, &length)) return fail(r.error());
  if (!data) return std::nullopt;
  Bytes profile(data, data + length);
  // libjpeg allocates the profile with malloc and leaves it to the caller, hence free once it is
  // copied.
  std::free(data);
  return profile;
}

// Asks for RGBA output and starts decoding; the decoder cannot turn CMYK or unknown colour
// spaces into RGBA.
Result<void> start_rgba(JpegReader& r) {
  // After the headers this holds libjpeg's default for the file: RGB for YCbCr data, CMYK for both
  // CMYK and YCCK.
  switch (r.cinfo.out_color_space) {
    case JCS_GRAYSCALE:
    case JCS_RGB:
      break;
    case JCS_CMYK:
      return fail("jpeg: unexpected output colorspace CMYK");
    default:
      return fail("jpeg: unexpected output colorspace unknown");
  }
  r.cinfo.out_color_space = JCS_EXT_RGBA;
  if (!guarded_start(&r)) return fail(r.error());
  if (r.cinfo.output_components != 4) return fail("jpeg: unexpected output colorspace unknown");
  return {};
}

// Reads the next `count` rows into `rows`; fewer rows than asked is short data.
Result<void> read_rows(JpegReader& r, JSAMPARRAY rows, JDIMENSION count) {
  JDIMENSION done = 0;
  // jpeg_read_scanlines may give fewer rows than asked, so the loop continues at rows + done until
  // the batch is full.
  while (done < count) {
    JDIMENSION got = 0;
    if (!guarded_read(&r, rows + done, count - done, &got)) return fail(r.error());
    if (got == 0) return fail("jpeg: short image data");
    done += got;
  }
  return {};
}

std::optional<Bytes> rgba_buffer(uint32_t width, uint32_t height) {
  return internal::try_bytes(uint64_t{width} * height * 4);
}

// Decodes every row into the upright buffer `out`, turning rows as they leave the decoder.
Result<void> read_upright(JpegReader& r, uint8_t orientation, uint8_t* out) {
  const uint32_t w = r.cinfo.output_width, h = r.cinfo.output_height;
  const uint64_t stride = uint64_t{w} * 4;
  // 1 and values outside the EXIF range count as upright, and rows decode directly into `out`.
  // With h = 40 the batches are 16, 16 and 8 rows.
  if (orientation < 2 || orientation > 8) {
    constexpr uint32_t BATCH = 16;
    JSAMPROW rows[BATCH];
    for (uint32_t y = 0; y < h; y += BATCH) {
      const uint32_t n = std::min(BATCH, h - y);
      for (uint32_t i = 0; i < n; ++i) rows[i] = out + (uint64_t{y} + i) * stride;
      if (auto ok = read_rows(r, rows, n); !ok) return ok;
    }
    return {};
  }
  // Turned rows pass through a one-row strip, as their pixels do not land side by side and in
  // order in `out`.
  Bytes strip(stride);
  JSAMPROW row = strip.data();
  for (uint32_t y = 0; y < h; ++y) {
    if (auto ok = read_rows(r, &row, 1); !ok) return ok;
    place_row(strip, y, w, h, 4, orientation, out);
  }
  return {};
}

// The decoder started on RGBA output, and the embedded profile.
Result<std::optional<Bytes>> open_rgba(JpegReader& r, std::span<const uint8_t> bytes,
                                       uint64_t limit) {
  if (auto ok = jpeg_decoder(r, bytes, limit, true); !ok) return std::unexpected(ok.error());
  auto icc = read_icc(r);
  if (!icc) return icc;
  if (auto ok = start_rgba(r); !ok) return std::unexpected(ok.error());
  return icc;
}

std::vector<std::string> truncation_warnings(std::span<const uint8_t> bytes) {
  if (jpeg_truncated(bytes)) return {TRUNCATED_WARNING};
  return {};
}

std::string size_text(uint32_t w, uint32_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

}  // namespace

Result<std::pair<uint32_t, uint32_t>> probe_jpeg(std::span<const uint8_t> bytes, uint64_t limit) {
  JpegReader r;
  if (auto ok = jpeg_decoder(r, bytes, limit, false); !ok) return std::unexpected(ok.error());
  const uint32_t w = r.cinfo.image_width, h = r.cinfo.image_height;
  // The size must match what decoding returns: a stored 40x30 image that needs a quarter turn is
  // reported as 30x40.
  if (swaps_sides(jpeg_orientation(bytes))) return std::pair{h, w};
  return std::pair{w, h};
}

Result<Decoded> decode_jpeg_full(std::span<const uint8_t> bytes, uint64_t limit) {
  JpegReader r;
  auto icc = open_rgba(r, bytes, limit);
  if (!icc) return std::unexpected(icc.error());
  const uint8_t orientation = jpeg_orientation(bytes);
  const uint32_t w = r.cinfo.output_width, h = r.cinfo.output_height;
  auto buffer = rgba_buffer(w, h);
  if (!buffer) return fail("jpeg: image too large");
  if (auto ok = read_upright(r, orientation, buffer->data()); !ok) {
    return std::unexpected(ok.error());
  }
  const bool swap = swaps_sides(orientation);
  return Decoded{std::move(*buffer), truncation_warnings(bytes), std::move(*icc), swap ? h : w,
                 swap ? w : h};
}

Result<DecodedLevel> decode_jpeg_level(std::span<const uint8_t> bytes, uint64_t limit,
                                       const LevelChooser& chooser) {
  JpegReader r;
  auto icc = open_rgba(r, bytes, limit);
  if (!icc) return std::unexpected(icc.error());
  const uint8_t orientation = jpeg_orientation(bytes);
  const uint32_t w = r.cinfo.output_width, h = r.cinfo.output_height;
  const bool swap = swaps_sides(orientation);
  const uint32_t up_w = swap ? h : w, up_h = swap ? w : h;

  std::vector<std::string> warnings;
  auto transform = icc_transform(*icc, warnings);
  // The chooser runs only after the headers, limit, profile and decoder start have all succeeded,
  // and it sees the upright size.
  auto shrink = Shrink::create(up_w, up_h, chooser(up_w, up_h));
  if (!shrink) return fail("jpeg: bad size " + size_text(up_w, up_h));
  RowSink sink{Bytes(uint64_t{up_w} * 4), {}, std::move(*shrink), std::nullopt, true};
  if (transform) sink.applier.emplace(*transform);

  if (orientation >= 3 && orientation <= 8) {
    // Bottom-up and transposed orders need the whole image before their first upright row.
    auto buffer = rgba_buffer(w, h);
    if (!buffer) return fail("jpeg: image too large");
    if (auto ok = read_upright(r, orientation, buffer->data()); !ok) {
      return std::unexpected(ok.error());
    }
    const uint64_t up_stride = uint64_t{up_w} * 4;
    for (uint32_t y = 0; y < up_h; ++y) {
      sink.push_straight(std::span(*buffer).subspan(y * up_stride, up_stride));
    }
  } else {
    // Upright rows stream straight from the decoder; mirrored ones are turned one by one.
    const uint64_t stride = uint64_t{w} * 4;
    // Only mirrored rows need the strip; upright ones decode straight into the row handed to
    // `read`.
    Bytes strip(orientation == 2 ? stride : 0);
    auto read = [&](uint8_t* row) -> Result<void> {
      JSAMPROW target = orientation == 2 ? strip.data() : row;
      if (auto ok = read_rows(r, &target, 1); !ok) return ok;
      // Passed as row 0 of an image one row high, so `row` is the whole target and only left and
      // right change places.
      if (orientation == 2) place_row(strip, 0, w, 1, 4, 2, row);
      return {};
    };
    // Sides are not swapped on this branch, so the stored height and stride are also the upright
    // ones.
    if (auto ok = stream_rows("jpeg", h, stride, read, sink); !ok)
      return std::unexpected(ok.error());
  }
  // Read before finish(), which consumes the shrinker.
  const uint32_t level = sink.shrink.halvings();
  for (auto& text : truncation_warnings(bytes)) warnings.push_back(std::move(text));
  auto out = std::move(sink.shrink).finish();
  if (!out) return fail("jpeg: short image data");
  return DecodedLevel{
      std::move(out->rgba), out->width, out->height, std::move(warnings), up_w, up_h, level};
}

}  // namespace pelm::media
