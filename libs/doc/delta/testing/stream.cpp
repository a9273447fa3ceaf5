/*
 * Writes deltas as one byte stream: a header with the record count, then for each delta an opcode,
 * a body length and the body. Each function appends to the same buffer, so the order of calls is
 * the order on the wire.
 */
#include "doc/delta/testing/stream.h"

#include <cstring>
#include <type_traits>

namespace pelm::doc::delta::testing {

void enc_payload(Bytes& out, const ElementPayload& p) {
  enc(out, p.rect);
  enc(out, p.rotation);
  enc(out, p.flip);
  enc(out, p.matrix);
  enc_appearance(p, out);
}

void enc_body(Bytes& out, const Delta& d) {
  std::visit(
      [&](const auto& c) {
        using C = std::remove_cvref_t<decltype(c)>;
        // An Upsert is written by hand because its payload is reached through a pointer and has
        // its own field order.
        if constexpr (std::is_same_v<C, Delta::Upsert>) {
          enc(out, c.id);
          enc(out, c.parent);
          enc(out, c.index);
          enc_payload(out, *c.payload);
        } else if constexpr (std::is_same_v<C, Delta::Image>) {
          enc(out, c.id);
          enc(out, c.width);
          enc(out, c.height);
          enc(out, c.format);
          put_len(out, c.bytes.size());
          out.insert(out.end(), c.bytes.begin(), c.bytes.end());
        } else {
          enc(out, c);  // the fields in order
        }
      },
      d.v);
}

// The length is known only after the body is written, so four zero bytes hold its place and are
// overwritten at the end. In an empty buffer at is 1; an 8-byte body brings the size to 13, and 13
// - 1 - 4 gives 8.
void enc_record(Bytes& out, const Delta& d) {
  out.push_back(d.opcode());
  const size_t at = out.size();
  put_u32(out, 0);
  enc_body(out, d);
  const size_t len = out.size() - at - 4;
  if (len > UINT32_MAX) length_overflow();
  Bytes n;
  put_u32(n, static_cast<uint32_t>(len));
  std::memcpy(out.data() + at, n.data(), 4);
}

void enc_header(Bytes& out, uint32_t count, uint16_t version, uint16_t reserved) {
  out.insert(out.end(), {'P', 'E', 'L', 'M'});
  put_le(out, version);
  put_le(out, reserved);
  put_u32(out, count);
}

Bytes encode_stream(std::span<const Delta> deltas) {
  Bytes out;
  if (deltas.size() > UINT32_MAX) length_overflow();
  enc_header(out, static_cast<uint32_t>(deltas.size()));
  for (const Delta& d : deltas) enc_record(out, d);
  return out;
}

}  // namespace pelm::doc::delta::testing
