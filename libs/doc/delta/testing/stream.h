// Test support: the whole-stream encoder that the product never needs (deltas travel in memory),
// used to drive the stream decoder and the round trips. It writes exactly what the decoder reads.
//
//   Bytes s = encode_stream(deltas);        // "PELM", version 2, reserved 0, count, records
//   auto back = decode_inner(s, /*strict=*/true);
#pragma once

#include <cstdint>
#include <span>

#include "doc/delta/delta.h"
#include "doc/delta/payload.h"
#include "doc/delta/wire.h"

namespace pelm::doc::delta::testing {

// The whole payload: geometry (rect, rotation, flip, matrix), then the appearance.
void enc_payload(Bytes& out, const ElementPayload& p);

// The record body of a delta (without opcode and length).
void enc_body(Bytes& out, const Delta& d);

// A record: opcode, u32 body length, body.
void enc_record(Bytes& out, const Delta& d);

// The 12-byte header for `count` records.
void enc_header(Bytes& out, uint32_t count, uint16_t version = 2, uint16_t reserved = 0);

Bytes encode_stream(std::span<const Delta> deltas);

}  // namespace pelm::doc::delta::testing
