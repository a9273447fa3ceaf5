// Whether a kind word from a tool's arguments ("frame", "al", "circle", "icon", ...) names an
// element's kind. Blanks around the word and ASCII case do not matter; aliases cover the short
// and long forms ("fr" and "frame" match frames and auto-layout frames, "v" matches vectors
// and icons), and "component" matches nothing since components are not a kind.
//
//   util::kind_matches(" Frame ", element.kind)
#pragma once

#include <string_view>

#include "doc/model/element.h"

namespace pelm::agent::util {

// The word the tools use for a kind: "frame", "ellipse", "icon" for a vector that names an icon.
std::string_view kind_word(const doc::ElementKind& kind);

bool kind_matches(std::string_view word, const doc::ElementKind& kind);

}  // namespace pelm::agent::util
