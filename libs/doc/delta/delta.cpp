/*
 * Turns a binary delta stream into a list of Delta values, or into one error that rejects it as a
 * whole. decode_inner checks the header, then cuts out each record's body by its stated length and
 * hands it to Delta::dec_body in a reader of its own, so fields cannot run into the next record.
 * dec_body reports an unknown opcode as an empty optional and leaves the strict or lenient choice
 * to decode_inner. Decoding does not call image_bytes_complete, so users of raw pixels must.
 */
#include "doc/delta/delta.h"

#include <algorithm>
#include <cstring>

namespace pelm::doc::delta {

namespace {

template <class Case>
Decoding<std::optional<Delta>> body_of(Reader& r) {
  Case c;
  if (auto s = dec(r, c); !s) return std::unexpected(s.error());
  return std::optional<Delta>(Delta(std::move(c)));
}

// A Delta case decodes its fields in order (a Record), except that an Upsert's payload is read
// with the payload's own rules and an Image's bytes as a byte block.
Decoding<std::optional<Delta>> upsert_body(Reader& r) {
  Delta::Upsert u;
  Status s = dec(r, u.id);
  if (s) s = dec(r, u.parent);
  if (s) s = dec(r, u.index);
  if (s) s = dec(r, *u.payload);
  if (!s) return std::unexpected(s.error());
  return std::optional<Delta>(Delta(std::move(u)));
}

Decoding<std::optional<Delta>> image_body(Reader& r) {
  Delta::Image img;
  Status s = dec(r, img.id);
  if (s) s = dec(r, img.width);
  if (s) s = dec(r, img.height);
  if (s) s = dec(r, img.format);
  if (!s) return std::unexpected(s.error());
  auto bytes = r.bytes();
  if (!bytes) return std::unexpected(bytes.error());
  img.bytes = std::move(*bytes);
  return std::optional<Delta>(Delta(std::move(img)));
}

}  // namespace

Decoding<std::optional<Delta>> Delta::dec_body(uint8_t opcode, Reader& body) {
  // The numbers must follow the order of the cases in Delta's Tagged list, because opcode()
  // returns index() + 1.
  switch (opcode) {
    case 1:
      return upsert_body(body);
    case 2:
      return body_of<Delete>(body);
    case 3:
      return body_of<Reparent>(body);
    case 4:
      return body_of<Transform>(body);
    case 5:
      return body_of<Camera>(body);
    case 6:
      return body_of<Viewport>(body);
    case 7:
      return image_body(body);
    case 8:
      return std::optional<Delta>(Delta(Clear{}));
    default:
      return std::optional<Delta>();
  }
}

bool image_bytes_complete(const Delta::Image& img) {
  if (img.format != ImageFormat::Rgba8) return true;
  const uint64_t pixels = uint64_t{img.width} * uint64_t{img.height};  // below 2^64
  // Divides the byte count instead of multiplying the pixels by 4, which could overflow: 15 bytes
  // give 3, too few for 2 × 2 pixels.
  return pixels <= img.bytes.size() / 4;
}

namespace {
constexpr size_t RECORD_MIN = 5;       // opcode and body length
constexpr size_t DELTA_RESERVE = 256;  // deltas reserved up front, whatever the count says
}  // namespace

Decoding<Decoded> decode_inner(std::span<const uint8_t> stream, bool strict) {
  if (stream.size() < 4) return std::unexpected(DeltaError::truncated());
  // The magic is compared before the next size check, so five bytes of something else give
  // bad_magic, not truncated.
  if (std::memcmp(stream.data(), "PELM", 4) != 0) return std::unexpected(DeltaError::bad_magic());
  if (stream.size() < 6) return std::unexpected(DeltaError::truncated());
  Reader r(stream, /*bounded=*/false);
  (void)r.take(4);
  // Cannot run short, as at least six bytes are present and four are consumed.
  const uint16_t version = *r.u16();
  if (version != STREAM_VERSION) return std::unexpected(DeltaError::bad_version(version));
  if (auto reserved = r.u16(); !reserved) return std::unexpected(reserved.error());
  auto count = r.count(RECORD_MIN);
  if (!count) return std::unexpected(count.error());

  Decoded out;
  // The count is only a claim until the records are read, so it reserves at most 256 deltas; a
  // longer list grows as it fills.
  out.deltas.reserve(std::min<size_t>(*count, DELTA_RESERVE));
  for (uint32_t i = 0; i < *count; ++i) {
    auto op = r.u8();
    if (!op) return std::unexpected(op.error());
    auto len = r.u32();
    if (!len) return std::unexpected(len.error());
    auto body_bytes = r.take(*len);
    if (!body_bytes) return std::unexpected(body_bytes.error());
    Reader body(*body_bytes, /*bounded=*/true);
    auto delta = Delta::dec_body(*op, body);
    if (!delta) return std::unexpected(delta.error());
    if (!*delta) {
      if (strict) return std::unexpected(DeltaError::opcode(*op));
      // The outer reader already stands after this body, so skipping needs no further step.
      out.skipped.push_back(*op);
      continue;
    }
    if (!body.at_end()) {
      if (strict) return std::unexpected(DeltaError::trailing());
      out.trailing.push_back(*op);
    }
    out.deltas.push_back(std::move(**delta));
  }
  // Bytes beyond the counted records are refused in lenient mode too.
  if (!r.at_end()) return std::unexpected(DeltaError::trailing());
  return out;
}

}  // namespace pelm::doc::delta
