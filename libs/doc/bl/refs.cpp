/*
 * Reads and prints the references a row can hold: targets, canvas pages, placements, row
 * directives, line endpoints and whole lines. The larger forms are built from the smaller ones, so
 * a connector goes from `parse_line` through `parse_endpoint` to `parse_target`, and printing
 * descends the same way to `append_target`. A parser gives nothing as soon as one part is refused;
 * it does not return a half-read value. The functions keep no state between calls and share only
 * the constant word tables, whose order is tied to the enums.
 */
#include "doc/bl/refs.h"

#include <array>
#include <cmath>
#include <span>

#include "doc/bl/call.h"
#include "doc/bl/internal/append.h"
#include "doc/bl/internal/args.h"
#include "doc/bl/lex.h"

namespace pelm::doc::bl {
namespace {

// The position of a word is the numeric value of its `Side`: "c" at index 4 is read as
// `static_cast<Side>(4)` and printed from the same slot. A word moved or inserted here without the
// same change to the enum alters the meaning of both directions.
constexpr std::array<std::string_view, 9> SIDE_WORDS{"tl", "t",  "tr", "l", "c",
                                                     "r",  "bl", "b",  "br"};
// This table and the two below follow the same rule: word order equals enumerator order.
constexpr std::array<std::string_view, 4> ROUTE_WORDS{"straight", "elbow", "elbow2", "bezier"};
constexpr std::array<std::string_view, 3> AVOID_WORDS{"none", "endpoints", "all"};
constexpr std::array<std::string_view, 3> INTENT_WORDS{"dependency", "flow", "annotation"};

// Gives the index of the matching word as the enum value. The match is exact, with no trimming or
// case folding, so callers strip first where blanks may occur. `E` cannot be deduced and has to be
// named in the call.
template <class E, size_t N>
std::optional<E> lookup(const std::array<std::string_view, N>& words, std::string_view word) {
  for (size_t i = 0; i < N; ++i) {
    if (words[i] == word) return static_cast<E>(i);
  }
  return std::nullopt;
}

// A target argument: the target of a placement or directive with exactly one argument.
std::optional<Target> single_target(std::string_view inner) {
  const auto args = internal::args_in(inner);
  // Extra arguments refuse the whole form: "after(#a,#b)" does not fall back to "#a".
  if (args.size() != 1) return std::nullopt;
  return parse_target(args[0]);
}

}  // namespace

std::optional<Side> parse_side(std::string_view word) {
  return lookup<Side>(SIDE_WORDS, word);
}
std::string_view side_word(Side side) {
  // Indexes without a bounds check, so `side` must be one of the nine enumerators; the other
  // `*_word` functions rely on the same.
  return SIDE_WORDS[static_cast<size_t>(side)];
}
std::optional<Route> parse_route(std::string_view word) {
  return lookup<Route>(ROUTE_WORDS, word);
}
std::string_view route_word(Route route) {
  return ROUTE_WORDS[static_cast<size_t>(route)];
}
std::optional<Avoid> parse_avoid(std::string_view word) {
  return lookup<Avoid>(AVOID_WORDS, word);
}
std::string_view avoid_word(Avoid avoid) {
  return AVOID_WORDS[static_cast<size_t>(avoid)];
}
std::optional<Intent> parse_intent(std::string_view word) {
  return lookup<Intent>(INTENT_WORDS, word);
}
std::string_view intent_word(Intent intent) {
  return INTENT_WORDS[static_cast<size_t>(intent)];
}

// Tries the forms from the most specific to the loosest, and the order decides what a text means:
// `Target::Word` would accept much of what the earlier tests claim. Blanks around the text are
// dropped, and empty text is refused before `front()` is used.
std::optional<Target> parse_target(std::string_view text) {
  const std::string_view t = strip(text);
  if (t.empty()) return std::nullopt;
  if (t.front() == '#') {
    const std::string_view rest = t.substr(1);
    // An id wins over a handle, so text after "#" that can be read as both becomes an id.
    if (auto id = Id::parse(rest)) return Target::Id{*id};
    if (is_handle(rest)) return Target::Handle{std::string(rest)};
    return std::nullopt;
  }
  // A bare id has to be tried before the fallback at the end, which would otherwise store it as a
  // word.
  if (auto id = Id::parse(t)) return Target::Id{*id};
  if (t.front() == '"') {
    if (auto name = unquote(t)) return Target::Name{std::move(*name)};
    return std::nullopt;
  }
  if (t.front() == '\'') {
    // A lone quote is its own first and last character; without the size test, `t.size() - 2`
    // below would wrap around.
    if (t.size() < 2 || t.back() != '\'') return std::nullopt;
    const std::string_view inner = t.substr(1, t.size() - 2);
    // Single quotes have no escapes: a backslash or another quote inside is refused, so the inner
    // text is taken literally. 'Save all' becomes the name Save all, which prints back in double
    // quotes.
    if (inner.find_first_of("\\'") != std::string_view::npos) return std::nullopt;
    return Target::Name{std::string(inner)};
  }
  // These characters delimit arguments, calls and quoted text, so a word holding one could not be
  // read back from inside "parent(...)". A plain blank is not in the list: Save all without quotes
  // is one word.
  if (t.front() == '$' || t.find_first_of("()\",[]\t\n") != std::string_view::npos)
    return std::nullopt;
  return Target::Word{std::string(t)};
}

std::string fmt_target(const Target& target) {
  std::string out;
  internal::append_target(out, target);
  return out;
}

// Puts back the "#" that `parse_target` strips from a handle. The last branch dereferences
// `get_if` unchecked, so a new kind of target needs its own branch above it.
void internal::append_target(std::string& out, const Target& target) {
  if (const auto* h = target.get_if<Target::Handle>()) {
    out += '#';
    out += h->handle;
  } else if (const auto* id = target.get_if<Target::Id>()) {
    append_id(out, id->id);
  } else if (const auto* n = target.get_if<Target::Name>()) {
    append_quoted(out, n->name);
  } else {
    out += target.get_if<Target::Word>()->word;
  }
}

// Blanks around the page are dropped before the empty test, so "canvas( )" is refused. The page
// may be bare or quoted, and `fmt_canvas` adds quotes only where they are needed.
std::optional<std::string> parse_canvas(std::string_view text) {
  const auto c = paren_call(text);
  if (!c || c->head != "canvas") return std::nullopt;
  const std::string_view page = strip(c->inner);
  if (page.empty()) return std::nullopt;
  return unquote_if_quoted(page);
}

std::string fmt_canvas(std::string_view page) {
  return "canvas(" + quote_if_needed(page) + ")";
}

// "back" and "front" work with or without a step count, and the bare words are handled first
// because they are not calls. "back(2)" stores 2, while plain "back" leaves the steps empty.
std::optional<Placement> parse_placement(std::string_view word) {
  if (word == "back") return Placement::Back{};
  if (word == "front") return Placement::Front{};
  const auto c = paren_call(word);
  if (!c) return std::nullopt;
  const std::string_view name = c->head;
  if (name == "back" || name == "front") {
    const auto n = parse_u32(c->inner);
    if (!n) return std::nullopt;
    if (name == "back") return Placement::Back{*n};
    return Placement::Front{*n};
  }
  // The four share one check of the argument, and since each branch returns, the target is moved
  // out once.
  if (name == "after" || name == "before" || name == "replace" || name == "clone") {
    auto t = single_target(c->inner);
    if (!t) return std::nullopt;
    if (name == "after") return Placement::After{std::move(*t)};
    if (name == "before") return Placement::Before{std::move(*t)};
    if (name == "replace") return Placement::Replace{std::move(*t)};
    return Placement::Clone{std::move(*t)};
  }
  if (name == "parent") {
    const auto args = internal::args_in(c->inner);
    if (args.empty() || args.size() > 2) return std::nullopt;
    auto t = parse_target(args[0]);
    if (!t) return std::nullopt;
    std::optional<std::string> page;
    if (args.size() == 2) {
      page = parse_canvas(args[1]);
      // A second argument that is not a canvas refuses the whole placement instead of losing the
      // page: "parent(#x,canvas(Home))" reads, "parent(#x,Home)" does not.
      if (!page) return std::nullopt;
    }
    return Placement::Parent{std::move(*t), std::move(page)};
  }
  return std::nullopt;
}

// An absent step count prints as the bare word, so "front" and "front(1)" stay distinct through a
// read and a print. The last case takes what is left to be `Back`.
std::string fmt_placement(const Placement& placement) {
  if (const auto* p = placement.get_if<Placement::Parent>()) {
    std::string out = "parent(" + fmt_target(p->target);
    if (p->canvas) out += "," + fmt_canvas(*p->canvas);
    return out + ")";
  }
  if (const auto* p = placement.get_if<Placement::Before>())
    return "before(" + fmt_target(p->target) + ")";
  if (const auto* p = placement.get_if<Placement::After>())
    return "after(" + fmt_target(p->target) + ")";
  if (const auto* p = placement.get_if<Placement::Replace>())
    return "replace(" + fmt_target(p->target) + ")";
  if (const auto* p = placement.get_if<Placement::Clone>())
    return "clone(" + fmt_target(p->target) + ")";
  if (const auto* p = placement.get_if<Placement::Front>()) {
    return p->steps ? "front(" + std::to_string(*p->steps) + ")" : "front";
  }
  const auto* p = placement.get_if<Placement::Back>();
  return p->steps ? "back(" + std::to_string(*p->steps) + ")" : "back";
}

// True only for a word that also reads in full, so "after(#a,#b)" is not one. "parent", "clone",
// "back" and "front" give false even when they are valid placements.
bool is_leading_placement(std::string_view word) {
  const std::string_view h = head_of(word);
  return (h == "after" || h == "before" || h == "replace") && parse_placement(word).has_value();
}

std::optional<RowDirective> parse_row_directive(std::string_view name, std::string_view args) {
  // Checked first, so the last return can take the remaining name to be "redo". A name added here
  // needs its own return below.
  if (name != "delete" && name != "ungroup" && name != "undo" && name != "redo")
    return std::nullopt;
  auto t = single_target(args);
  if (!t) return std::nullopt;
  if (name == "delete") return RowDirective::Delete{std::move(*t)};
  if (name == "ungroup") return RowDirective::Ungroup{std::move(*t)};
  if (name == "undo") return RowDirective::Undo{std::move(*t)};
  return RowDirective::Redo{std::move(*t)};
}

std::string fmt_row_directive(const RowDirective& directive) {
  if (const auto* d = directive.get_if<RowDirective::Delete>())
    return "delete(" + fmt_target(d->target) + ")";
  if (const auto* d = directive.get_if<RowDirective::Ungroup>())
    return "ungroup(" + fmt_target(d->target) + ")";
  if (const auto* d = directive.get_if<RowDirective::Undo>())
    return "undo(" + fmt_target(d->target) + ")";
  return "redo(" + fmt_target(directive.get_if<RowDirective::Redo>()->target) + ")";
}

std::optional<Endpoint> parse_endpoint(std::string_view args) {
  const auto a = internal::args_in(args);
  if (a.size() == 2) {
    const auto x = parse_num(a[0]);
    const auto y = parse_num(a[1]);
    // Two numbers make a point. Trying this first cannot swallow an anchor, whose second argument
    // must be one of the side words, and none of those is a number.
    if (x && y) return Endpoint::Point{*x, *y};
  }
  if (a.empty() || a.size() > 3) return std::nullopt;
  auto t = parse_target(a[0]);
  // An anchor must point at a handle or an id; names and plain words are refused here although
  // `parse_target` accepts them.
  if (!t || !(t->is<Target::Handle>() || t->is<Target::Id>())) return std::nullopt;
  Endpoint::Anchor anchor{std::move(*t), std::nullopt, std::nullopt};
  // The arguments are positional, so a fraction needs a side before it: "#a,r,0.5" reads, while
  // "#a,0.5" fails because 0.5 is not a side.
  if (a.size() >= 2) {
    anchor.side = parse_side(a[1]);
    if (!anchor.side) return std::nullopt;
  }
  if (a.size() == 3) {
    anchor.frac = parse_num(a[2]);
    if (!anchor.frac) return std::nullopt;
  }
  return anchor;
}

std::string fmt_endpoint(const Endpoint& end) {
  if (const auto* p = end.get_if<Endpoint::Point>()) return fmt_num(p->x) + "," + fmt_num(p->y);
  const auto& a = *end.get_if<Endpoint::Anchor>();
  std::string out = fmt_target(a.target);
  if (a.side) out += "," + std::string(side_word(*a.side));
  // Set `frac` only together with `side`. Alone it would print in the side's place, as "#a,0.5",
  // which `parse_endpoint` refuses.
  if (a.frac) out += "," + fmt_num(*a.frac);
  return out;
}

// Tries four forms in turn: a box "100,40", a pair of points "p(0,0),p(10,20)", a vector
// "len(120),angle(45)", and a connector "from(#a),to(#b)" with optional route, avoid and intent.
// From the second form on, each argument must be a call.
std::optional<LineSpec> parse_line(std::string_view args) {
  const auto a = internal::args_in(args);
  if (a.size() == 2) {
    const auto w = parse_num(a[0]);
    const auto h = parse_num(a[1]);
    if (w && h) return LineSpec::Box{*w, *h};
  }
  if (a.empty()) return std::nullopt;
  struct Pair {
    std::string_view name;
    std::string_view inner;
  };
  // Held in place: no form takes more than five distinct names, and a name given twice is refused,
  // so a longer list never reads.
  if (a.size() > 8) return std::nullopt;
  std::array<Pair, 8> held;
  size_t count = 0;
  for (std::string_view arg : a) {
    const auto c = paren_call(arg);
    if (!c) return std::nullopt;
    held[count++] = {c->head, c->inner};
  }
  const std::span<const Pair> pairs(held.data(), count);
  // Comes before the check for repeated names, which would refuse the second "p". Both ends must
  // be points, so "p(#a,r)" is not accepted in this form.
  if (pairs.size() == 2 && pairs[0].name == "p" && pairs[1].name == "p") {
    auto from = parse_endpoint(pairs[0].inner);
    auto to = parse_endpoint(pairs[1].inner);
    if (!from || !to || !from->is<Endpoint::Point>() || !to->is<Endpoint::Point>())
      return std::nullopt;
    return LineSpec::Connector{Connector{std::move(*from), std::move(*to)}};
  }
  for (size_t i = 0; i < pairs.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      // `find` returns the first match, so without this a repeated name would be silently ignored.
      if (pairs[i].name == pairs[j].name) return std::nullopt;
    }
  }
  // Nothing means the name was not given; an empty view means it was given with nothing inside.
  // Callers need the difference to let an option be left out yet refuse a malformed one.
  const auto find = [&](std::string_view name) -> std::optional<std::string_view> {
    for (const auto& p : pairs) {
      if (p.name == name) return strip(p.inner);
    }
    return std::nullopt;
  };
  bool vector_form = true;
  // One name outside "len" and "angle" sends the list on to the connector form. The list is not
  // empty at this point, so the flag cannot stay true for want of names.
  for (const auto& p : pairs) vector_form = vector_form && (p.name == "len" || p.name == "angle");
  if (vector_form) {
    const auto len_text = find("len");
    if (!len_text) return std::nullopt;
    const auto len = parse_num(*len_text);
    // A length of zero is refused, and "angle(45)" alone has already failed for lack of "len".
    if (!len || *len == 0) return std::nullopt;
    std::optional<double> angle;
    if (const auto angle_text = find("angle")) {
      angle = parse_num(*angle_text);
      if (!angle) return std::nullopt;
    }
    return LineSpec::Vector{*len, angle};
  }
  for (const auto& p : pairs) {
    // Unknown names refuse the line, so a mix such as "len(10),from(#a)" ends here.
    if (p.name != "from" && p.name != "to" && p.name != "route" && p.name != "avoid" &&
        p.name != "intent") {
      return std::nullopt;
    }
  }
  const auto from_text = find("from");
  const auto to_text = find("to");
  if (!from_text || !to_text) return std::nullopt;
  auto from = parse_endpoint(*from_text);
  auto to = parse_endpoint(*to_text);
  if (!from || !to) return std::nullopt;
  Connector c{std::move(*from), std::move(*to)};
  if (const auto w = find("route")) {
    // Assigns and tests in one step: a word missing from the table refuses the line, while an
    // option that was not given leaves the field empty.
    if (!(c.route = parse_route(*w))) return std::nullopt;
  }
  if (const auto w = find("avoid")) {
    if (!(c.avoid = parse_avoid(*w))) return std::nullopt;
  }
  if (const auto w = find("intent")) {
    if (!(c.intent = parse_intent(*w))) return std::nullopt;
  }
  return LineSpec::Connector{std::move(c)};
}

namespace {
// Declared ahead because `append_line` calls it before its definition further down.
std::string connector_line(const LineSpec& line);
}  // namespace

std::string fmt_line(const LineSpec& line) {
  std::string out;
  internal::append_line(out, line);
  return out;
}

// Vectors and boxes are appended piece by piece; what remains is taken to be a connector, and
// `connector_line` dereferences it unchecked, so a new form needs its branch before that call.
void internal::append_line(std::string& out, const LineSpec& line) {
  if (const auto* v = line.get_if<LineSpec::Vector>()) {
    out += "line(len(";
    append_num(out, v->len);
    out += ')';
    if (v->angle) {
      out += ",angle(";
      append_num(out, *v->angle);
      out += ')';
    }
    out += ')';
    return;
  }
  if (const auto* b = line.get_if<LineSpec::Box>()) {
    out += "line(";
    append_num(out, b->w);
    out += ',';
    append_num(out, b->h);
    out += ')';
    return;
  }
  out += connector_line(line);
}

namespace {

std::string connector_line(const LineSpec& line) {
  const Connector& c = line.get_if<LineSpec::Connector>()->connector;
  // Connectors print in the "from"/"to" form with a fixed option order, so "line(p(0,0),p(10,20))"
  // comes back as "line(from(0,0),to(10,20))".
  std::string out = "line(from(" + fmt_endpoint(c.from) + "),to(" + fmt_endpoint(c.to) + ")";
  if (c.route) out += ",route(" + std::string(route_word(*c.route)) + ")";
  if (c.avoid) out += ",avoid(" + std::string(avoid_word(*c.avoid)) + ")";
  if (c.intent) out += ",intent(" + std::string(intent_word(*c.intent)) + ")";
  return out + ")";
}

}  // namespace

}  // namespace pelm::doc::bl
