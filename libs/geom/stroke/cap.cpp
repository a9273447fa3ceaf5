/*
 * Maps words and model caps to the library's Cap; both functions fall back to Cap::Round instead
 * of reporting an error.
 */
#include "geom/stroke/cap.h"

namespace pelm::geom {

Cap cap_from_str(std::string_view text) {
  constexpr std::string_view SPACE = " \t\n\r\f\v";
  const size_t b = text.find_first_not_of(SPACE);
  // A blank word must leave here, since substr with npos as its start would throw.
  if (b == std::string_view::npos) return Cap::Round;
  text = text.substr(b, text.find_last_not_of(SPACE) - b + 1);
  if (text == "none" || text == "butt" || text == "n") return Cap::None;
  if (text == "square" || text == "sq") return Cap::Square;
  if (text == "arrow" || text == "ar") return Cap::Arrow;
  if (text == "circle" || text == "dot" || text == "c") return Cap::Circle;
  return Cap::Round;
}

Cap cap_from_model(doc::Cap cap) {
  switch (cap) {
    case doc::Cap::Round:
      return Cap::Round;
    case doc::Cap::None:
      return Cap::None;
    case doc::Cap::Square:
      return Cap::Square;
    case doc::Cap::Arrow:
      return Cap::Arrow;
    case doc::Cap::Circle:
      return Cap::Circle;
  }
  // Reached only by a value outside the cases above.
  return Cap::Round;
}

}  // namespace pelm::geom
