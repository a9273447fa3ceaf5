// References to other elements (`Target`), the placement words of authoring rows, row directives
// and the `line(...)` head with its connector ends. Every reader gives nothing when the text does
// not fit; whatever a reader produces prints back to text that reads to the same value.
//
//   parse_target("#card");                       // Handle "card"
//   parse_target("'Pricing card'");              // Name "Pricing card", printed "\"Pricing card\""
//   parse_placement("parent(#x,canvas(Page 2))"); // Parent{#x, "Page 2"}
//   parse_line("from(#a,t,0.25),to(#b,r)");       // Connector between two anchors
//   fmt_line(LineSpec::Vector{10, 45});           // "line(len(10),angle(45))"
//
// Public functions:
//   parse_target, fmt_target, parse_placement, fmt_placement, is_leading_placement, parse_canvas,
//   fmt_canvas, parse_row_directive, fmt_row_directive, parse_line, fmt_line, parse_endpoint,
//   fmt_endpoint, parse_side, side_word, parse_route, route_word, parse_avoid, avoid_word,
//   parse_intent, intent_word.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "doc/model/authoring.h"
#include "doc/model/line.h"
#include "doc/model/target.h"

namespace pelm::doc::bl {

// "#handle", 16 hex digits (with or without "#"), "\"name\"", 'name' or a bare word.
std::optional<Target> parse_target(std::string_view text);
// Handle "#name"; Id the 16 digits; Name double-quoted; Word as stored.
std::string fmt_target(const Target& target);

// One whole row word: "front", "back(2)", "after(#a)", "parent(#x,canvas(P))", ...
std::optional<Placement> parse_placement(std::string_view word);
std::string fmt_placement(const Placement& placement);
// "after(...)", "before(...)" or "replace(...)" that reads as a placement.
bool is_leading_placement(std::string_view word);

// "canvas(Page name)" to the page name; a name written in double quotes is decoded.
std::optional<std::string> parse_canvas(std::string_view text);
// "canvas(" + the page name, quoted when it would not read back + ")".
std::string fmt_canvas(std::string_view page);

// The directive named "delete", "ungroup", "undo" or "redo" with one target argument.
std::optional<RowDirective> parse_row_directive(std::string_view name, std::string_view args);
//   fmt_row_directive(Delete{#old}) -> "delete(#old)"
std::string fmt_row_directive(const RowDirective& directive);

// The argument text of "line(...)".
std::optional<LineSpec> parse_line(std::string_view args);
// The whole head, "line(...)".
std::string fmt_line(const LineSpec& line);

// The argument text of "from(...)", "to(...)" or "p(...)".
std::optional<Endpoint> parse_endpoint(std::string_view args);
// Without the surrounding name and parentheses: "10,20" or "#a,t,0.25".
std::string fmt_endpoint(const Endpoint& end);

// Words of the small enumerations, matched byte for byte.
std::optional<Side> parse_side(std::string_view word);
std::string_view side_word(Side side);
std::optional<Route> parse_route(std::string_view word);
std::string_view route_word(Route route);
std::optional<Avoid> parse_avoid(std::string_view word);
std::string_view avoid_word(Avoid avoid);
std::optional<Intent> parse_intent(std::string_view word);
std::string_view intent_word(Intent intent);

}  // namespace pelm::doc::bl
