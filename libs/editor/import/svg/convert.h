// SVG import: the bytes of an SVG file (plain or gzip) into one element tree and the warnings
// about what was approximated or left behind. The work runs on its own "svg-import" thread with
// a 64 MiB stack and the caller waits for it; call it from a background task where blocking
// matters.
//
//   std::expected<SvgImport, std::string> got = import(file_bytes, "logo");
//   if (!got) show_error(got.error());          // e.g. "not a readable SVG: ..."
//   else { place(got->element); for (auto& w : got->warnings) note(w); }
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/element.h"
#include "editor/import/svg/context.h"
#include "svg/tree/tree.h"
#include "text/fonts/fonts.h"

namespace pelm::editor::import {

// The stack of the import thread.
inline constexpr size_t SVG_IMPORT_STACK = size_t{64} << 20;
// Groups deeper than this lose their clip paths and masks (with a warning).
inline constexpr size_t MAX_CLIP_DEPTH = 199;

struct SvgImport {
  // The one root element of the import.
  doc::Element element;
  // Each distinct warning once, in the order first met.
  std::vector<std::string> warnings;
  // The SVG's width and height in user units.
  std::pair<double, double> size{0, 0};
};

// The whole import. `name` names the result (blank means "SVG"). Blocks until the import thread
// has finished.
std::expected<SvgImport, std::string> import(std::string_view bytes, std::string_view name);

// The same with a given way to make the font set for texts (tests and tools use a small one).
std::expected<SvgImport, std::string> import(std::string_view bytes, std::string_view name,
                                             std::function<text::fonts::Fonts()> make_fonts);

}  // namespace pelm::editor::import
