// Appearance comparison: whether two payloads, or two elements, would look the same to the
// renderer (everything but the geometry), answered field by field. Values are compared first, as
// the model compares them (64-bit floats by bit pattern); only fields whose values differ are
// encoded, into per-thread scratch buffers, and whole appearance encodings are compared only as
// the last step. The answers agree exactly with comparing `appearance` bytes.
//
//   if (same_element_appearance(before, after)) emit_transform(); else emit_upsert();
//   Bytes look = appearance(payload);
#pragma once

#include <utility>

#include "doc/delta/payload.h"
#include "doc/delta/wire.h"

namespace pelm::doc::delta {

// The appearance encoding of a payload (see enc_appearance).
Bytes appearance(const ElementPayload& p);

namespace detail {
// The calling thread's two scratch buffers, emptied with their capacity kept; stops the program
// if a comparison on this thread already holds them.
std::pair<Bytes*, Bytes*> take_scratch();
void give_back_scratch();
}  // namespace detail

// Whether the two values encode to identical bytes. Uses the thread's scratch buffers, so it
// allocates nothing once they have grown to the sizes compared.
template <class T>
bool same_encoding(const T& a, const T& b) {
  auto [x, y] = detail::take_scratch();
  enc(*x, a);
  enc(*y, b);
  const bool same = *x == *y;
  detail::give_back_scratch();
  return same;
}

bool same_appearance(const ElementPayload& a, const ElementPayload& b);

// Whether payloads built from `a` and `b` would have the same appearance.
bool same_element_appearance(const Element& a, const Element& b);

}  // namespace pelm::doc::delta
