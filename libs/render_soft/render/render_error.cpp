/*
 * Turns a failed render's error into the sentence shown to the user: a visitor picks the sentence
 * by the variant's alternative, and the sizes and scales in it go through format_number, so they
 * read the same everywhere.
 */
#include "render_soft/render/render_error.h"

#include <charconv>
#include <cmath>

namespace pelm::soft {

std::string format_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  // Without a precision to_chars writes the shortest text, 24 characters at most for a double, so
  // the buffer holds it; no terminator is written, hence the explicit end.
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string message(const RenderError& error) {
  struct V {
    std::string operator()(const RenderError::NoElement& e) const {
      return "no element " + e.id.to_string();
    }
    std::string operator()(const RenderError::NoLayout& e) const {
      return "element " + e.id.to_string() + " has no layout";
    }
    std::string operator()(const RenderError::BadScale& e) const {
      return "scale must be a positive number, got " + format_number(e.scale);
    }
    std::string operator()(const RenderError::Empty& e) const {
      return "element " + e.id.to_string() + " renders empty (" + format_number(e.width) + "x" +
             format_number(e.height) + ")";
    }
    std::string operator()(const RenderError::TooLarge& e) const {
      return "element " + e.id.to_string() + " would render " + format_number(e.width) + "x" +
             format_number(e.height) + " px, over the size limit";
    }
  };
  return std::visit(V{}, error.v);
}

}  // namespace pelm::soft
