// Helpers of the SVG import tests: an import with the bundled font set (fast and the same on
// every machine), Blueprint printing of a result, and lookups by name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "doc/model/document.h"
#include "editor/import/svg/convert.h"

namespace pelm::editor::import::testing {

inline SvgImport import_ok(std::string_view svg, std::string_view name = "Test") {
  auto got = import(svg, name, [] { return text::fonts::Fonts::bundled(); });
  EXPECT_TRUE(got.has_value()) << (got ? "" : got.error());
  if (!got) return SvgImport{};
  return std::move(*got);
}

inline std::string svg_doc(std::string_view body,
                           std::string_view size = "width=\"100\" height=\"100\"") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + std::string(size) + ">" +
         std::string(body) + "</svg>";
}

inline std::string blueprint(const doc::Element& e) {
  doc::Document d;
  d.roots.push_back(e);
  return doc::bl::print(d);
}

// The first element with this name in walk order, or null.
inline const doc::Element* named(const doc::Element& root, std::string_view name) {
  const doc::Element* found = nullptr;
  root.walk([&](const doc::Element& e) {
    if (!found && e.name && *e.name == name) found = &e;
  });
  return found;
}

}  // namespace pelm::editor::import::testing
