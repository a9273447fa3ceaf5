// Document: one page of a design, with its header values and its tree of elements, plus what is
// needed to print the page text back exactly (lines after the last row, the end marker and the
// verbatim tail, a missing final line break).
//
//   Document page;
//   page.roots.push_back(Element(Id{1}, ElementKind::Frame{}));
//   uint64_t n = page.element_count();
//   if (const Element* e = page.find(Id{1})) ...
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/color.h"
#include "doc/model/element.h"
#include "doc/model/record.h"

namespace pelm::doc {

// The page header's key and value lines. A typed value comes from the last `extra` pair whose key
// belongs to it ("background" is a second key for the background colour).
struct CanvasHeader {
  std::optional<bool> background_enabled;   // "backgroundEnabled"
  std::optional<Color> background_color;    // "backgroundColor"
  std::optional<uint64_t> gen;              // "gen"
  std::optional<Color> blackboard_color;    // "blackboardColor"
  std::optional<std::string> design_system;  // "designSystem"
  std::vector<std::pair<std::string, std::string>> extra;  // every line as read, typed keys included
  std::optional<std::vector<std::string>> lines;           // the header lines exactly as read

  static constexpr std::string_view NAME = "CanvasHeader";
  static constexpr std::array<std::string_view, 7> FIELDS{
      "background_enabled", "background_color", "gen", "blackboard_color", "design_system", "extra", "lines"};
  auto fields() const {
    return std::tie(background_enabled, background_color, gen, blackboard_color, design_system, extra, lines);
  }
};

struct Document {
  CanvasHeader header;
  std::vector<Element> roots;         // paint order: first is painted first
  std::vector<std::string> trailing;  // comment and blank lines after the last row
  bool has_end = false;               // the text carried "bp:end"
  std::vector<std::string> tail;      // every line after "bp:end", verbatim
  bool no_final_newline = false;

  static constexpr std::string_view NAME = "Document";
  static constexpr std::array<std::string_view, 6> FIELDS{"header",  "roots", "trailing",
                                                          "has_end", "tail",  "no_final_newline"};
  auto fields() const { return std::tie(header, roots, trailing, has_end, tail, no_final_newline); }

  template <class F>
  void walk(F&& visit) const {
    walk_all(roots, std::forward<F>(visit));
  }
  template <class F>
  void walk_mut(F&& visit) {
    walk_all_mut(roots, std::forward<F>(visit));
  }

  const Element* find(Id id) const { return find_in(roots, id); }
  Element* find(Id id) { return find_in(roots, id); }

  // The number of elements at all levels.
  uint64_t element_count() const;
};

}  // namespace pelm::doc
