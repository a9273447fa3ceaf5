// Element heads: the word of a Blueprint row that names the element's kind ("fr", "al(h,g(8))",
// "t(\"Hi\",Inter,16)", "bool(union)", ...), read into an `ElementKind` with the size and arc
// shorthands a head may carry, and printed back; plus the auto-layout argument grammar shared by
// "al(...)" heads and the auto-layout words of modify rows.
//
//   HeadResult h = parse_head("r(40,20)");     // Rect, size 40 x 20
//   fmt_kind(h.kind, true);                     // "r"
//   auto al = parse_auto_layout("h,g(8),pad(16,24)");
//   fmt_auto_layout(*al);                       // "al(h,g(8),pad(16,24))"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/auto_layout.h"
#include "doc/model/component.h"
#include "doc/model/element.h"

namespace pelm::doc::bl {

// What a head word reads as. Reading never fails: a head that does not read is `Other`.
struct HeadResult {
  std::optional<std::pair<double, double>> arc;  // only from "arc(start,sweep)"
  std::optional<Size> size;                      // only from a shape head with arguments
  ElementKind kind;
};

// One head word, without surrounding blanks.
//   parse_head("fr()")  -> Frame;   parse_head("rect") -> Other{"rect", ""}
HeadResult parse_head(std::string_view text);

// A head the format does not define (both texts empty: a row that gives no kind).
ElementKind other_kind(std::string_view head, std::string_view body);

// "r"/"rectangle", "c"/"circle", "fr"/"frame", "gr"/"group" to their kinds.
std::optional<ElementKind> shape_word(std::string_view word);

// The text between the parentheses of "al(...)"; absent when any argument is refused.
//   parse_auto_layout("")  -> vertical, nothing else set
std::optional<AutoLayout> parse_auto_layout(std::string_view args);

// Applies one trimmed auto-layout argument ("h", "wrap", "g(8,12)", "pad(4)", "x(c)", ...) to the
// patch; false when it is no auto-layout argument, is malformed or repeats a set part (the patch
// is then unchanged).
bool apply_al_arg(AutoLayoutPatch& patch, std::string_view arg);

// "s", "c", "e", "sb", "sa", "se".
std::optional<Align> parse_align(std::string_view word);
std::string_view fmt_align(Align align);

// The head text of a kind. `typography_inline` is handed to the text printer (a typography token
// inside "t(...)" rather than as its own word).
std::string fmt_kind(const ElementKind& kind, bool typography_inline);

// `fmt_kind`, then "()" when `empty_parens` is set and the head has no bracket of its own.
std::string fmt_kind_head(const ElementKind& kind, bool typography_inline, bool empty_parens);

// Whether a head word was written with empty parentheses after an identifier ("fr()", "mask()").
bool has_empty_parens(std::string_view text);

// "al(" direction, wrap, x, y, gap, padding ")".
std::string fmt_auto_layout(const AutoLayout& al);

// The words that print a patch on a modify row, each present only when its part is set.
//   {"h", "g(8)", "pad(4)"}
std::vector<std::string> fmt_al_patch_args(const AutoLayoutPatch& patch);

// "pad(a)", "pad(top,right)" or "pad(top,right,bottom,left)".
std::string fmt_padding(const Padding& padding);

// The auto layout of an embedded instance whose stored head is an "al(...)" head, else none.
std::optional<AutoLayout> instance_auto_layout(const Instance& instance);

// The kind an embedded instance's stored head reads as; none without one, or for heads the format
// does not define and row directives.
std::optional<ElementKind> instance_parent_kind(const Instance& instance);

// Whether the element lays out its children as a flow: auto-layout frames, and embedded instances
// whose stored head is an "al(...)" head.
bool lays_out_flow(const Element& element);

}  // namespace pelm::doc::bl
