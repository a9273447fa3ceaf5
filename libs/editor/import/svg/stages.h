// The stages of an SVG import below the entry, for the import thread itself and for the
// benchmark that times them one by one. They recurse once per nesting level of the drawing, so
// they need the 64 MiB stack that `import` (editor/import/svg/convert.h) runs them on; everyone
// else calls `import`.
//
//   Cx cx;                                             // on a thread with a deep stack
//   svg::Options options;
//   options.text_layout = std::make_shared<EngineTextLayout>(cx);
//   auto tree = svg::read(text, options);
//   SvgImport result = convert_tree(*tree, "Logo", cx);
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "editor/import/svg/context.h"
#include "editor/import/svg/convert.h"
#include "svg/tree/tree.h"
#include "text/fonts/fonts.h"

namespace pelm::editor::import {

// Parses and converts an SVG text on the calling thread. Errors are the user's sentences.
std::expected<SvgImport, std::string> convert(std::string_view text, std::string_view name,
                                              std::function<text::fonts::Fonts()> make_fonts);

// Converts a tree the reader made. The context brings the font set maker and receives the
// warnings; it must be the one whose text layout laid the tree's texts out.
SvgImport convert_tree(const svg::Tree& tree, std::string_view name, Cx& cx);

}  // namespace pelm::editor::import
