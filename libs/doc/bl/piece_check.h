// Test support, not part of the library: reads a text with one of the row-piece readers, prints
// the value, and checks that the printed text reads back to the same value and prints the same
// again. Shared by the fixture test and the fuzz target.
//
//   check_piece(PieceKind::Paint, "linear(#000000)");   // {read, no fault}
//   check_piece(PieceKind::Target, "a,b");               // {not read, no fault}
#pragma once

#include <array>
#include <bit>
#include <optional>
#include <string>
#include <string_view>

#include "doc/bl/call.h"
#include "doc/bl/component.h"
#include "doc/bl/lex.h"
#include "doc/bl/paint.h"
#include "doc/bl/refs.h"
#include "doc/bl/stack.h"
#include "doc/bl/text.h"
#include "doc/bl/vector.h"

namespace pelm::doc::bl::testing {

enum class PieceKind : uint8_t {
  Num,
  BoundNum,
  BoundStr,
  Color,
  Weight,
  Dim,
  Size,
  Paint,
  FillStack,
  StrokeStack,
  Effect,
  Text,
  Spans,
  Vector,
  RegionFill,
  Instance,
  Axes,
  AxisValues,
  Mref,
  Ov,
  Target,
  Placement,
  Line,
  Directive,
  Count,
};

inline constexpr std::array<std::string_view, static_cast<size_t>(PieceKind::Count)> PIECE_NAMES{
    "num",  "bound",   "boundstr", "color", "weight", "dim",       "size", "paint",
    "fill", "stroke",  "effect",   "text",  "spans",  "vector",    "vr",   "inst",
    "axes", "variant", "mref",     "ov",    "target", "placement", "line", "directive"};

inline std::optional<PieceKind> piece_kind(std::string_view name) {
  for (size_t i = 0; i < PIECE_NAMES.size(); ++i) {
    if (PIECE_NAMES[i] == name) return static_cast<PieceKind>(i);
  }
  return std::nullopt;
}

// Whether the reader took the text, what went wrong when it did not round-trip, and the text
// the value printed to.
struct PieceResult {
  bool read = false;
  std::optional<std::string> fault;
  std::string printed;
};

namespace internal {

// Whether a printed piece can stand in a row as written: balanced and on one line. Pieces that
// are whole row words must also stay one word without a trailing comment.
inline std::optional<std::string> row_safe(std::string_view printed, bool word) {
  if (unbalanced(printed)) return "printed text is unbalanced: " + std::string(printed);
  if (printed.find_first_of("\n\r") != std::string_view::npos) return "printed text spans lines";
  if (word && (split_top(printed).size() != 1 || inline_comment(printed))) {
    return "printed text is not one row word: " + std::string(printed);
  }
  return std::nullopt;
}

// Reads `text`; when it reads, prints, reads again and prints again. Row text is always balanced
// and on one line, so only such texts are held to the round trip; others are read and printed to
// catch crashes.
template <class Read, class Fmt>
PieceResult round_trip(std::string_view text, Read read, Fmt fmt, bool word) {
  const auto v = read(text);
  if (!v) return {};
  const std::string printed = fmt(*v);
  if (unbalanced(text) || text.find_first_of("\n\r") != std::string_view::npos)
    return {true, std::nullopt, printed};
  const auto back = read(printed);
  if (!back) return {true, "printed text does not read: " + printed, printed};
  if (!(*back == *v)) return {true, "printed text reads to another value: " + printed, printed};
  const std::string again = fmt(*back);
  if (again != printed)
    return {true, "printing is not stable: " + printed + " then " + again, printed};
  return {true, row_safe(printed, word), printed};
}

// The inner text of a printed "name(...)" or "name[...]".
inline std::string inner_of(const std::string& printed) {
  const auto c = call(printed);
  return c ? std::string(c->inner) : std::string("\x01not a call");
}

struct BitDouble {
  double v;
  bool operator==(const BitDouble& o) const {
    return std::bit_cast<uint64_t>(v) == std::bit_cast<uint64_t>(o.v);
  }
};

}  // namespace internal

// Reads the text with the reader of `kind` and checks the round trip.
inline PieceResult check_piece(PieceKind kind, std::string_view text) {
  using internal::inner_of;
  using internal::round_trip;
  switch (kind) {
    case PieceKind::Num:
      return round_trip(
          text,
          [](std::string_view t) -> std::optional<internal::BitDouble> {
            auto v = parse_num(t);
            if (!v) return std::nullopt;
            return internal::BitDouble{*v};
          },
          [](internal::BitDouble d) { return fmt_num(d.v); }, true);
    case PieceKind::BoundNum:
      return round_trip(text, parse_bound_num, fmt_bound_num, false);
    case PieceKind::BoundStr:
      return round_trip(text, parse_bound_str, fmt_bound_str, false);
    case PieceKind::Color:
      return round_trip(text, parse_color_spec, fmt_color_spec, false);
    case PieceKind::Weight:
      return round_trip(
          text, [](std::string_view t) { return parse_weight(t, true); }, fmt_weight, false);
    case PieceKind::Dim:
      return round_trip(text, parse_dim, fmt_dim, true);
    case PieceKind::Size:
      return round_trip(
          text, [](std::string_view t) { return parse_size(t); },
          [](const Size& s) { return inner_of(fmt_size(s)); }, false);
    case PieceKind::Paint:
      return round_trip(
          text, [](std::string_view t) { return std::optional<Paint>(parse_paint(t)); }, fmt_paint,
          false);
    case PieceKind::FillStack:
      return round_trip(
          text, parse_fill_stack,
          [](const StackList<FillLayer>& s) {
            return inner_of(s.index() == 0 ? fmt_fills(std::get<0>(s))
                                           : fmt_fill_edits(std::get<1>(s)));
          },
          false);
    case PieceKind::StrokeStack:
      return round_trip(
          text, parse_stroke_stack,
          [](const StackList<StrokeLayer>& s) {
            return inner_of(s.index() == 0 ? fmt_strokes(std::get<0>(s))
                                           : fmt_stroke_edits(std::get<1>(s)));
          },
          false);
    case PieceKind::Effect:
      return round_trip(text, parse_effect, fmt_effect, true);
    case PieceKind::Text:
      return round_trip(
          text, parse_text, [](const TextStyle& s) { return inner_of(fmt_text(s, true)); }, false);
    case PieceKind::Spans:
      return round_trip(text, parse_spans_row, fmt_spans_row, true);
    case PieceKind::Vector:
      return round_trip(
          text, parse_vector, [](const VectorNetwork& n) { return inner_of(fmt_vector(n)); },
          false);
    case PieceKind::RegionFill:
      return round_trip(
          text, parse_region_fill_row,
          [](const std::pair<uint32_t, std::vector<FillLayer>>& r) {
            return fmt_region_fill_row(r.first, r.second);
          },
          false);
    case PieceKind::Instance:
      return round_trip(
          text, parse_instance, [](const Instance& i) { return inner_of(fmt_instance(i)); }, false);
    case PieceKind::Axes:
      return round_trip(
          text, parse_axes, [](const std::vector<AxisDecl>& a) { return inner_of(fmt_axes(a)); },
          false);
    case PieceKind::AxisValues:
      return round_trip(
          text, parse_axis_values,
          [](const std::vector<AxisValue>& v) { return inner_of(fmt_axis_values("variant", v)); },
          false);
    case PieceKind::Mref:
      return round_trip(
          text, parse_mref,
          [](const std::pair<Target, std::vector<std::string>>& m) {
            return inner_of(fmt_mref(m.first, m.second));
          },
          false);
    case PieceKind::Ov:
      return round_trip(
          text, parse_ov, [](const std::vector<std::string>& o) { return inner_of(fmt_ov(o)); },
          false);
    case PieceKind::Target:
      return round_trip(text, parse_target, fmt_target, false);
    case PieceKind::Placement:
      return round_trip(text, parse_placement, fmt_placement, true);
    case PieceKind::Line:
      return round_trip(
          text, parse_line, [](const LineSpec& l) { return inner_of(fmt_line(l)); }, false);
    case PieceKind::Directive:
      return round_trip(
          text,
          [](std::string_view t) -> std::optional<RowDirective> {
            const auto c = paren_call(t);
            if (!c) return std::nullopt;
            return parse_row_directive(c->head, c->inner);
          },
          fmt_row_directive, true);
    case PieceKind::Count:
      break;
  }
  return {};
}

}  // namespace pelm::doc::bl::testing
