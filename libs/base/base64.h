// Base64 with the standard alphabet (A–Z, a–z, 0–9, "+", "/") and "=" padding, as data: URLs
// and embedded font and image bytes need it.
//
//   std::string s = pelm::base::base64({bytes.data(), bytes.size()});   // "TWFu" for "Man"
//   pelm::base::base64_into(out, bytes);                                 // appends to `out`
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pelm::base {

// Appends the encoding of `bytes` to `out`.
void base64_into(std::string& out, std::span<const uint8_t> bytes);

inline std::string base64(std::span<const uint8_t> bytes) {
  std::string out;
  base64_into(out, bytes);
  return out;
}

}  // namespace pelm::base
