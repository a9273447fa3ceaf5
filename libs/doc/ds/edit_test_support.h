// Helpers shared by the tests of the design-system source editor (not part of the library's API).
//
//   DsText text = indexed("x: 1\n");
//   EXPECT_EQ(result(text.set_value("x", std::nullopt, "2", {})), "x: 2\n");
//   EXPECT_EQ(resolved("x: 2\n", "x"), "2");
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "doc/ds/catalog.h"
#include "doc/ds/parse.h"
#include "doc/ds/source_index.h"

namespace pelm::doc::ds::testing {

// The index of a text that must read; a failure is reported and the empty index returned.
inline DsText indexed(std::string_view src) {
  auto text = DsText::build(src);
  if (!text) {
    ADD_FAILURE() << "index failed: " << text.error().message << "\n" << src;
    return *DsText::build("");
  }
  return std::move(*text);
}

// The new text of an edit, or "error: <message>".
inline std::string result(const Edit& edit) {
  return edit ? *edit : "error: " + edit.error().message;
}

// The text with every line feed written as carriage return and line feed.
inline std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// What the catalog of a text resolves a name to, in the display form, with the modes given;
// "none" when nothing resolves, "parse error: ..." when the text does not parse.
inline std::string resolved(std::string_view src, std::string_view name,
                            const ModeParts& modes = {}) {
  auto ds = parse(src);
  if (!ds) return "parse error: " + ds.error().text();
  DsScope scope{.brand = {}, .modes = Modes::from_pairs(modes)};
  auto v = Catalog(*ds).resolve(name, scope);
  return v ? v->text() : "none";
}

}  // namespace pelm::doc::ds::testing
