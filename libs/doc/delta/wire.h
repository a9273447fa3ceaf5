// The little-endian wire encoding of model values, shared by the scene-delta codec and the text
// measurement cache's keys. Equal values append equal bytes; values that differ in any field
// append different bytes.
//
// Rules: numbers little-endian (an f64 as its 8 bytes); a bool is one byte 0 or 1; an optional
// value is a byte 0 when absent, or 1 and the value; an enumeration or tagged variant is one tag
// byte (the case's declaration index) and the case's payload; a text is a u32 byte length and its
// UTF-8 bytes; a list is a u32 count and its items; a record is its fields in declaration order.
// A length or count that does not fit in a u32 stops the program with
// "delta: length exceeds u32::MAX".
//
//   std::vector<uint8_t> key;
//   pelm::doc::delta::enc(key, element.kind);   // tag byte, then the case's payload
//   pelm::doc::delta::enc(key, element.size);   // option byte, then the Size
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "doc/model/record.h"

namespace pelm::doc::delta {

using Bytes = std::vector<uint8_t>;

// Stops the program: a length that the wire cannot carry is a programming error.
[[noreturn]] void length_overflow();

// Appends the little-endian bytes of an unsigned integer.
template <class U>
void put_le(Bytes& out, U v) {
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  const size_t at = out.size();
  out.resize(at + sizeof(U));
  std::memcpy(out.data() + at, &v, sizeof(U));
}
inline void put_u32(Bytes& out, uint32_t v) { put_le(out, v); }
inline void put_len(Bytes& out, size_t n) {
  if (n > UINT32_MAX) length_overflow();
  put_u32(out, static_cast<uint32_t>(n));
}

template <class T>
  requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
void enc(Bytes& out, T v) {
  put_le(out, static_cast<std::make_unsigned_t<T>>(v));
}
inline void enc(Bytes& out, bool v) { out.push_back(v ? 1 : 0); }
inline void enc(Bytes& out, double v) { enc(out, std::bit_cast<uint64_t>(v)); }
// Written exactly as an optional number.
inline void enc(Bytes& out, const OptF64& v) {
  out.push_back(v ? 1 : 0);
  if (v) enc(out, *v);
}
inline void enc(Bytes& out, float v) { enc(out, std::bit_cast<uint32_t>(v)); }
template <class E>
  requires std::is_enum_v<E>
void enc(Bytes& out, E v) {
  out.push_back(static_cast<uint8_t>(v));
}
inline void enc(Bytes& out, const std::string& s) {
  put_len(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}
inline void enc(Bytes& out, Color c) {
  out.push_back(c.r);
  out.push_back(c.g);
  out.push_back(c.b);
  out.push_back(c.a);
}
inline void enc(Bytes& out, Id id) { enc(out, id.value); }
// Written exactly as an optional string.
template <class T>
  requires std::is_same_v<T, OptText> || std::is_same_v<T, OptShortText>
void enc(Bytes& out, const T& v) {
  out.push_back(v ? 1 : 0);
  if (v) {
    put_len(out, v->size());
    out.insert(out.end(), v->begin(), v->end());
  }
}

template <class T>
void enc(Bytes& out, const std::optional<T>& v);
template <class T>
void enc(Bytes& out, const std::vector<T>& v);
template <class T>
void enc(Bytes& out, const List<T>& v);
template <class T, size_t N>
void enc(Bytes& out, const std::array<T, N>& v);
template <class A, class B>
void enc(Bytes& out, const std::pair<A, B>& v);
template <class... T>
void enc(Bytes& out, const std::tuple<T...>& v);
template <class... T>
void enc(Bytes& out, const std::variant<T...>& v);
template <class T>
void enc(Bytes& out, const Box<T>& v);
template <class T>
void enc(Bytes& out, const OptBox<T>& v);
template <class T>
void enc(Bytes& out, const Lazy<T>& v);
template <Record T>
void enc(Bytes& out, const T& v);
template <TaggedVariant T>
void enc(Bytes& out, const T& v);

template <class T>
void enc(Bytes& out, const std::optional<T>& v) {
  out.push_back(v ? 1 : 0);
  if (v) enc(out, *v);
}
template <class T>
void enc(Bytes& out, const std::vector<T>& v) {
  put_len(out, v.size());
  for (const T& x : v) enc(out, x);
}
template <class T>
void enc(Bytes& out, const List<T>& v) {
  put_len(out, v.size());
  for (const T& x : v) enc(out, x);
}
template <class T, size_t N>
void enc(Bytes& out, const std::array<T, N>& v) {
  for (const T& x : v) enc(out, x);
}
template <class A, class B>
void enc(Bytes& out, const std::pair<A, B>& v) {
  enc(out, v.first);
  enc(out, v.second);
}
template <class... T>
void enc(Bytes& out, const std::tuple<T...>& v) {
  std::apply([&](const auto&... x) { (enc(out, x), ...); }, v);
}
template <class... T>
void enc(Bytes& out, const std::variant<T...>& v) {
  out.push_back(static_cast<uint8_t>(v.index()));
  std::visit([&](const auto& x) { enc(out, x); }, v);
}
template <class T>
void enc(Bytes& out, const Box<T>& v) {
  enc(out, *v);
}
template <class T>
void enc(Bytes& out, const OptBox<T>& v) {
  out.push_back(v ? 1 : 0);
  if (v) enc(out, *v);
}
template <class T>
void enc(Bytes& out, const Lazy<T>& v) {
  enc(out, *v);
}
template <Record T>
void enc(Bytes& out, const T& v) {
  enc(out, v.fields());
}
template <TaggedVariant T>
void enc(Bytes& out, const T& v) {
  enc(out, v.v);
}

}  // namespace pelm::doc::delta
