// Number helpers shared by the export code: the shortest decimal text of a number, and the
// nearest integer with halves away from zero.
#pragma once

#include <cmath>

#include <string>

#include "render_soft/render/render_error.h"

namespace pelm::exporter {

inline std::string number_text(double v) { return soft::format_number(v); }

inline double nearest(double x) { return std::round(x); }

}  // namespace pelm::exporter
