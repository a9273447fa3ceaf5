#include "doc/ds/format_number.h"

#include <charconv>

namespace pelm::doc::ds {

std::string format_number(double v) {
  if (v == 0) return "0";
  // The longest fixed form of a finite double (the smallest subnormal) has about 330 characters.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

}  // namespace pelm::doc::ds
