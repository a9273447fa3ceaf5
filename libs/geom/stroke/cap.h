// End caps of strokes: the kinds this library draws and how they are read from words and from
// the document model.
//
//   using namespace pelm::geom;
//   Cap a = cap_from_str(" arrow ");            // Cap::Arrow (trimmed, case matters)
//   Cap b = cap_from_str("bogus");              // Cap::Round, the default shape
//   Cap c = cap_from_model(doc::Cap::None);     // Cap::None (by meaning, not by number)
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "doc/model/paint.h"

namespace pelm::geom {

// A stroke's end shape. The stroker draws None (flat at the end point), Round and Square; arrow
// heads and dots are filled shapes of their own.
enum class Cap : uint8_t { None, Round, Square, Arrow, Circle };

// "none", "butt", "n" -> None; "square", "sq" -> Square; "arrow", "ar" -> Arrow; "circle", "dot",
// "c" -> Circle; every other word, "round" and the empty word included, -> Round. White space
// around the word is ignored.
Cap cap_from_str(std::string_view text);

// A start and an end cap.
using CapPair = std::pair<Cap, Cap>;

// The model's cap of the same meaning (the model lists its kinds in another order).
Cap cap_from_model(doc::Cap cap);

}  // namespace pelm::geom
