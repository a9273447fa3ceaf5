// Number helpers shared by the export code: the shortest decimal text of a number, and the
// nearest integer with halves away from zero.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "render_soft/render/render_error.h"

namespace pelm::exporter {

inline std::string number_text(double v) {
  return soft::format_number(v);
}

inline double nearest(double x) {
  return std::round(x);
}

// Whole numbers in plain decimal digits (sizes: "1000000000000000", not "1e+15"), others as
// number_text.
inline std::string integer_text(double v) {
  if (!std::isfinite(v) || v != std::floor(v) || std::fabs(v) >= 1e21) return number_text(v);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

}  // namespace pelm::exporter
