/*
 * Builds byte vectors for tests from hex text, joined pieces and the bits of a double.
 */
#include "doc/delta/testing/bytes.h"

#include <bit>
#include <cctype>

namespace pelm::doc::delta::testing {

Bytes hex(std::string_view text) {
  Bytes out;
  int hi = -1;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    const int v =
        std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    // A first digit waits in hi, across separators, for its partner: "0a" gives 0 * 16 + 10 = 10.
    // An unpaired last digit adds no byte.
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes f64_bytes(double v) {
  Bytes out;
  put_le(out, std::bit_cast<uint64_t>(v));
  return out;
}

}  // namespace pelm::doc::delta::testing
