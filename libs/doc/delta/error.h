// DeltaError: the one error type of every delta decoder, with the sentence shown for it.
//
//   std::expected<Decoded, DeltaError> d = decode_lenient(bytes);
//   if (!d) log("delta: " + d.error().message());   // "delta: invalid bool tag 2"
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace pelm::doc::delta {

struct DeltaError {
  enum class Kind : uint8_t { Truncated, BadMagic, Version, Opcode, Utf8, Tag, Length, Trailing };

  Kind kind = Kind::Truncated;
  uint16_t version = 0;   // Version: the version found
  uint8_t byte = 0;       // Opcode: the opcode; Tag: the offending byte
  const char* name = "";  // Tag: what was being decoded ("bool", "option", "paint", ...)

  static DeltaError truncated() { return {Kind::Truncated}; }
  static DeltaError bad_magic() { return {Kind::BadMagic}; }
  static DeltaError bad_version(uint16_t v) { return {Kind::Version, v}; }
  static DeltaError opcode(uint8_t op) { return {Kind::Opcode, 0, op}; }
  static DeltaError utf8() { return {Kind::Utf8}; }
  static DeltaError tag(const char* what, uint8_t b) { return {Kind::Tag, 0, b, what}; }
  static DeltaError length() { return {Kind::Length}; }
  static DeltaError trailing() { return {Kind::Trailing}; }

  // "delta stream truncated", "invalid bool tag 2", "unsupported delta version 3", ...
  std::string message() const;

  friend bool operator==(const DeltaError& a, const DeltaError& b);
};

template <class T>
using Decoding = std::expected<T, DeltaError>;
// The result of decoding into a value held by the caller.
using Status = std::expected<void, DeltaError>;

}  // namespace pelm::doc::delta
