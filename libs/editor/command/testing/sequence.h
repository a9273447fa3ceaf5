// Test support: random commands of the command set for random command sequences. Targets are
// mostly elements of the page (sometimes unknown ids), numbers mostly ordinary (sometimes NaN,
// infinite or out of range), texts sometimes ill-formed UTF-8, so sequences mix applied, unchanged
// and refused commands. Later kinds join `random_command` as their operations land.
//
//   Rng r{7};
//   Command c = command::testing::random_command(r, session);
//   auto u = session.execute(command::wrap(std::move(c)));   // applied or refused
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "doc/delta/testing/gen.h"
#include "editor/command/command.h"
#include "editor/command/field.h"
#include "editor/session/design_systems.h"
#include "editor/session/session.h"

namespace pelm::editor::command::testing {

using doc::delta::testing::Rng;

// Draws targets, numbers, texts and shapes for the command builders below. It holds the generator
// and the session by reference, so both must outlive it. Each draw advances the shared generator,
// so adding, removing or reordering draws changes what later draws give for the same seed.
struct Picker {
  Rng& r;
  const session::Session& s;

  doc::Id any_id() {
    const auto n = static_cast<uint32_t>(s.index.nodes.size());
    // On an empty page there is no node to pick, so the answer comes from 0xFEED to 0xFEEF, ids
    // meant to miss. The same range is used now and then on a filled page.
    if (n == 0 || r.chance(4)) return doc::Id{0xFEEDull + r.below(3)};
    return s.index.nodes[r.below(n)].id;
  }
  // An element of the given kind when the page has one, else any id.
  doc::Id of_kind(session::Kind k) {
    std::vector<doc::Id> found;
    for (const session::Node& node : s.index.nodes)
      if (node.kind == k) found.push_back(node.id);
    // The fallback can give an element of another kind or an unknown id, so callers must not rely
    // on the kind.
    if (found.empty() || r.chance(5)) return any_id();
    return found[r.below(static_cast<uint32_t>(found.size()))];
  }
  Ids ids() {
    Ids out;
    // Gives zero to three ids. They are drawn independently, so the list may be empty or name one
    // element twice.
    for (uint32_t i = 0, n = r.below(4); i < n; ++i) out.push_back(any_id());
    return out;
  }
  // Three of the twenty draws give an extreme: NaN, then 2e9 or negative infinity, then 1e9. The
  // other seventeen give -100 to 99.999 in steps of 0.001. The cast to double comes before the
  // subtraction; in unsigned arithmetic a draw below 100,000 would wrap around.
  double number() {
    switch (r.below(20)) {
      case 0:
        return std::numeric_limits<double>::quiet_NaN();
      case 1:
        return r.chance(50) ? 2e9 : -std::numeric_limits<double>::infinity();
      case 2:
        return 1e9;
      default:
        return (static_cast<double>(r.below(200'000)) - 100'000) / 1000.0;
    }
  }
  // Ordinary sizes run from 0 to 99.75 in quarters, which a double holds exactly; now and then the
  // size is negative.
  double size() { return r.chance(5) ? -1.0 : static_cast<double>(r.below(400)) / 4.0; }
  // The byte 0xFF cannot occur in well-formed UTF-8, so this text is ill-formed whatever surrounds
  // it.
  std::string text() { return r.chance(5) ? std::string("bad\xff") : r.text(); }
  // Builds a chain of one to four nodes whose ids are their positions. Coordinates and the first
  // handle come from `number`, so they may be NaN or infinite.
  doc::VectorNetwork network() {
    doc::VectorNetwork net;
    const uint32_t nodes = 1 + r.below(4);
    for (uint32_t i = 0; i < nodes; ++i)
      net.nodes.push_back(doc::VNode{i, number(), number(), std::nullopt, std::nullopt});
    // Three nodes give the edges 0 to 1 and 1 to 2; a single node gives none.
    for (uint32_t i = 0; i + 1 < nodes; ++i)
      net.edges.push_back(doc::VEdge{i, i, i + 1, {number(), 0}, {0, 0}, false, {false, false}});
    // Drawn apart from the edges: no edge is added from the last node back to the first.
    net.closed = r.chance(30);
    return net;
  }
  create::Shape shape() {
    switch (r.below(8)) {
      case 0:
        return {create::Shape::Frame{}};
      case 1:
        return {create::Shape::Rectangle{}};
      case 2:
        return {create::Shape::Ellipse{}};
      case 3:
        return {create::Shape::Line{}};
      case 4:
        return {create::Shape::Arrow{}};
      case 5:
        return {create::Shape::Text{text()}};
      case 6:
        return {create::Shape::TextBox{text()}};
      default:
        return {create::Shape::Vector{network()}};
    }
  }
};

// The forms that take a list use `ids`, so empty lists, repeats and unknown ids reach the
// selection commands too.
inline Command random_selection(Picker& p) {
  switch (p.r.below(9)) {
    case 0:
      return Select{p.ids()};
    case 1:
      return SelectAdd{p.ids()};
    case 2:
      return Deselect{p.ids()};
    case 3:
      return SelectToggle{p.any_id()};
    case 4:
      return SelectAll{};
    case 5:
      return SelectNone{};
    case 6:
      return SelectChildren{};
    case 7:
      return SelectParent{};
    default:
      return SelectSibling{p.r.chance(50)};
  }
}

inline Command random_field(Picker& p) {
  const auto f = static_cast<ElementField>(p.r.below(9));
  const bool flag_field = f == ElementField::Hidden || f == ElementField::Locked;
  const bool wrong = p.r.chance(5);
  FieldValue v;
  // The test works as an exclusive or: a flag field normally gets a flag and any other field a
  // number, and `wrong` swaps the two. So `Hidden` with `wrong` set gets a number, and `Opacity`
  // with `wrong` set gets a flag.
  if (flag_field != wrong)
    v.v = FieldValue::Flag{p.r.chance(50)};
  else
    v.v = FieldValue::Number{f == ElementField::Opacity ? p.number() / 50 : p.number()};
  return SetField{p.ids(), v, f};
}

inline Command random_create(Picker& p) {
  Create c;
  // Parent, index, id and name are each left unset in some draws, so commands that leave the
  // choice to the operation are mixed with explicit ones.
  if (p.r.chance(50)) c.parent = p.r.chance(70) ? p.of_kind(session::Kind::Frame) : p.any_id();
  if (p.r.chance(40)) c.index = p.r.below(5);
  // `any_id` mostly names an element already on the page, so an explicit id usually collides with
  // an existing one.
  if (p.r.chance(10)) c.id = p.any_id();
  if (p.r.chance(40)) c.name = p.text();
  c.shape = p.shape();
  c.x = p.number();
  c.y = p.number();
  // Width and height use `number` rather than `size`, so negative, NaN and infinite sizes turn up
  // here more often.
  c.width = p.number();
  c.height = p.number();
  return c;
}

// A random property path: any case, with small layer indices and fields of every kind.
inline props::PropPath random_path(Rng& r) {
  using namespace props;
  const auto kind = static_cast<PathCase>(r.below(PATH_CASES));
  const auto idx = static_cast<uint16_t>(r.below(3));
  // Picks a code from 0 to 9 and fills the other two members whether or not that code has a use
  // for them. Fills, strokes and region fills share this.
  const auto paint_field = [&] {
    const auto code = static_cast<PaintCode>(r.below(10));
    return PaintField{code, static_cast<uint8_t>(r.below(3)), static_cast<uint16_t>(r.below(4))};
  };
  switch (kind) {
    case PathCase::Corner:
      return PropPath::corner(static_cast<Corner>(r.below(4)));
    case PathCase::Pad:
      return PropPath::pad(static_cast<Side>(r.below(4)));
    case PathCase::Fill:
      return PropPath::fill(idx, paint_field());
    case PathCase::Stroke: {
      // Half of the stroke fields wrap a paint field; the rest use the codes 10 to 16 with a
      // random side.
      StrokeField f = r.chance(50) ? StrokeField::paint(paint_field())
                                   : StrokeField{static_cast<StrokeCode>(10 + r.below(7)), 0, 0,
                                                 static_cast<Side>(r.below(4))};
      return PropPath::stroke(idx, f);
    }
    case PathCase::Effect:
      // Source 0 addresses the effect list and source 1 the fill stack, as `is_inner` tells them
      // apart.
      return PropPath::effect(EffectSlot{static_cast<uint16_t>(r.below(2)), idx},
                              EffectField{static_cast<EffectCode>(r.below(10)), static_cast<uint16_t>(r.below(12))});
    case PathCase::RegionFill:
      return PropPath::region_fill(r.chance(50) ? Regions{Regions::All{}}
                                                : Regions{Regions::One{static_cast<uint16_t>(r.below(3))}},
                                   idx, paint_field());
    // The cases above need a payload chosen here; the remaining ones are built from the case
    // alone.
    default:
      return PropPath(kind);
  }
}

// A random value of any kind; numbers as `Picker::number` draws them.
inline props::Value random_value(Picker& p) {
  using namespace props;
  // The value is drawn without looking at the path it will be paired with, so many pairs do not
  // match in type.
  Rng& r = p.r;
  switch (r.below(14)) {
    case 0: return Value{};
    // Three of the fourteen draws are numbers. Half of these are divided by 100, which puts
    // ordinary ones between -1 and 1, where fractional properties have their values.
    case 1: case 2: case 3: return Value::Number{r.chance(50) ? p.number() / 100 : p.number()};
    case 4: return Value::Flag{r.chance(50)};
    case 5: return Value::Text{r.chance(50) ? p.text() : std::string("warp")};
    case 6: return Value::Color{doc::Color{static_cast<uint8_t>(r.below(256)), 0, 0, 255}};
    case 7: return Value::Numbers{{p.number(), p.size()}};
    case 8: return Value{static_cast<Sizing>(r.below(3))};
    case 9: return Value{static_cast<Axis>(r.below(2))};
    case 10: return Value{static_cast<AlignChoice>(r.below(6))};
    case 11: return Value{static_cast<PinChoice>(r.below(5))};
    case 12: return Value{static_cast<doc::BlendMode>(r.below(16))};
    default: return Value{static_cast<CapChoice>(r.below(5))};
  }
}

inline Command random_set_props(Picker& p) {
  SetProps c;
  // One to three writes, so never an empty command. Each draws its own id, path and value, and one
  // element may appear more than once.
  for (uint32_t i = 0, n = 1 + p.r.below(3); i < n; ++i)
    c.triples.emplace_back(p.any_id(), random_path(p.r), random_value(p));
  return c;
}

// A paint stack: fills, strokes, or the region fills of all regions or of one (0 to 5).
inline props::PaintStack random_stack(Rng& r) {
  switch (r.below(4)) {
    case 0: return props::PaintStack{props::PaintStack::Strokes{}};
    case 1:
      return props::PaintStack{r.chance(50) ? props::Regions{props::Regions::All{}}
                                            : props::Regions{props::Regions::One{static_cast<uint16_t>(r.below(6))}}};
    // Both remaining draws end here, so half of the stacks are fills.
    default: return props::PaintStack{props::PaintStack::Fills{}};
  }
}

// A paint or effect stack command, or SetProp, on small indices and sometimes unknown kinds.
inline Command random_stack_edit(Picker& p) {
  Rng& r = p.r;
  // Indices run from 0 to 3 whatever the target holds, so a slot may lie past the end of its
  // stack.
  const auto slot = [&] { return props::EffectSlot{static_cast<uint16_t>(r.below(2)), static_cast<uint16_t>(r.below(4))}; };
  const auto paint = [&] {
    return doc::Paint{doc::Paint::Solid{doc::ColorSpec::Hex{doc::Color{static_cast<uint8_t>(r.below(256)), 0, 0, 255}},
                                        std::nullopt}};
  };
  switch (r.below(12)) {
    case 0: return AddPaint{r.chance(50) ? std::optional(paint()) : std::nullopt, p.ids(), random_stack(r)};
    case 1: return RemovePaint{p.ids(), r.below(4), random_stack(r)};
    // The two indices are drawn separately, so a move may go nowhere or start or end past the
    // stack.
    case 2: return MovePaint{p.ids(), r.below(4), r.below(4), random_stack(r)};
    case 3: return SetPaint{paint(), p.ids(), r.below(4), random_stack(r)};
    case 4: return SetPaintKind{p.ids(), r.below(4), random_stack(r), static_cast<uint8_t>(r.below(9))};
    case 5: return DuplicatePaint{p.ids(), r.below(4), random_stack(r)};
    case 6: return AddEffect{p.ids(), static_cast<uint8_t>(r.below(8))};
    case 7: return RemoveEffect{p.ids(), slot()};
    // Both slots draw their own source, so a move may name the effect list at one end and the fill
    // stack at the other.
    case 8: return MoveEffect{p.ids(), slot(), slot()};
    case 9: return DuplicateEffect{p.ids(), slot()};
    case 10: return SetEffectKind{p.ids(), slot(), static_cast<uint8_t>(r.below(8))};
    default: return SetProp{p.ids(), random_value(p), random_path(r)};
  }
}

// A geometry command: sizes, moves, nudges, resizes with any handle and rotations, about a pivot
// now and then.
inline Command random_geometry(Picker& p) {
  switch (p.r.below(5)) {
    case 0:
      return SetSize{p.any_id(), p.size(), p.size()};
    case 1:
      return MoveBy{p.ids(), p.number(), p.number()};
    case 2:
      // Carries no ids, unlike the moves and resizes here. Ordinary steps are at most 1 in size.
      return Nudge{p.number() / 100, p.number() / 100};
    case 3:
      return ResizeBy{p.ids(), p.number() / 10, p.number() / 10, p.r.chance(30), p.r.chance(30),
                      static_cast<transform::Handle>(p.r.below(8))};
    default: {
      RotateBy c;
      // An unset pivot leaves the centre of rotation to the command.
      if (p.r.chance(30)) c.pivot = XY{p.number(), p.number()};
      c.ids = p.ids();
      c.degrees = p.number();
      return c;
    }
  }
}

// A small default design system for the token commands: colours with and without transparency,
// numbers of several types, a typography token and two tokens that refer to each other.
inline constexpr const char* SEQUENCE_DS = R"(ds:v1
brand: #FF000080
plain: #00FF00
spacing.md: 16
radius.sm: 4
opacity.half: 50%
font.family.body: "Inter"
spacing.a: spacing.b
spacing.b: spacing.a
typography.body: { fontFamily: "Inter", fontSize: 24, lineHeight: 1.2 }
)";

// Installs `SEQUENCE_DS` as the session's default design system.
inline void install_tokens(session::Session& s) {
  auto ds = s.design_systems.with_files({{"default", std::string(SEQUENCE_DS)}});
  // A text that does not read leaves the session's design systems as they were, without reporting
  // it.
  if (ds) s.design_systems = std::move(*ds);
}

// ApplyToken or DetachToken on any path: mostly names of `SEQUENCE_DS`, sometimes spelled with
// "$" and blanks, unknown, empty or part of a cycle.
inline Command random_token_command(Picker& p) {
  static constexpr const char* NAMES[] = {"brand",      "plain",           "spacing.md", "radius.sm",
                                          "opacity.half", "font.family.body", "typography.body",
                                          "spacing.a",  "nope",            "$",          ""};
  Rng& r = p.r;
  // Some draws take any path at all; the others take one from a list of opacity, size, font,
  // colour and width paths, so that a fair share of the names fits the property.
  const props::PropPath path = r.chance(30) ? random_path(r) : [&] {
    static const props::PropPath bindable[] = {
        props::PathCase::Opacity, props::PathCase::Radius, props::PathCase::Gap,
        props::PathCase::FontSize, props::PathCase::FontFamily, props::PathCase::Typography,
        props::PropPath::fill(0, props::PaintField::of(props::PaintCode::Color)),
        props::PropPath::fill(0, props::PaintField::of(props::PaintCode::Opacity)),
        props::PropPath::stroke(0, props::StrokeField::of(props::StrokeCode::Width))};
    return bindable[r.below(static_cast<uint32_t>(std::size(bindable)))];
  }();
  // Detaching needs no token name, so it returns before one is drawn.
  if (r.chance(30)) return DetachToken{p.ids(), path};
  std::string name = NAMES[r.below(static_cast<uint32_t>(std::size(NAMES)))];
  // Turns "plain" into " $plain ". The odd names go through it too: "$" becomes " $$ " and the
  // empty name becomes " $ ".
  if (r.chance(30)) name = " $" + name + " ";
  return ApplyToken{p.ids(), std::move(name), path};
}

// A text typed into a number field of the inspector for random targets, run as the field would
// run it (units, relative edits, splits of compound properties, tokens); a text the field refuses
// falls back to a plain SetProps.
inline Command random_field_text(Picker& p) {
  // Besides plain numbers the list holds relative edits, units and token expressions, and texts at
  // the edge: "1e999" is beyond the range of a double, "(" is an unfinished expression and "" is
  // empty.
  static constexpr const char* TEXTS[] = {"+8",   "-4",           "*2",  "/3",     "50%",
                                          "1.5em", "24px",        "45°", "12",     "-5 + 1",
                                          "0",    "$spacing.md", "$opacity.half + 10",
                                          "$radius.sm * 2",       "1e999", "(",     ""};
  Rng& r = p.r;
  const props::PropPath path = r.chance(20) ? random_path(r) : [&] {
    static const props::PropPath numeric[] = {
        props::PathCase::W, props::PathCase::X, props::PathCase::Rotation, props::PathCase::Opacity,
        props::PathCase::Radius, props::PathCase::Gap, props::PathCase::FontSize,
        props::PathCase::LineHeight, props::PathCase::LetterSpacing, props::PathCase::FontWeight,
        props::PropPath::fill(0, props::PaintField::of(props::PaintCode::Opacity)),
        props::PropPath::stroke(0, props::StrokeField::of(props::StrokeCode::Width))};
    return numeric[r.below(static_cast<uint32_t>(std::size(numeric)))];
  }();
  const Ids ids = p.ids();
  // The session is passed along because a text such as "+8" depends on the values the targets hold
  // now.
  auto c = field_command_for(p.s, ids, path, TEXTS[r.below(static_cast<uint32_t>(std::size(TEXTS)))]);
  if (c) return std::move(*c);
  // The replacement draws its own targets and paths; `ids` and `path` from above are dropped.
  return random_set_props(p);
}

// One random command of the kinds the command set runs today.
inline Command random_command(Rng& r, const session::Session& s) {
  // Several case labels on one builder give it more weight: selection commands take two of the 22
  // values, stack edits three and a rename one. The session is read to choose targets and is not
  // changed.
  Picker p{r, s};
  switch (r.below(22)) {
    case 0:
    case 1:
      return random_selection(p);
    case 2:
      return SetPosition{p.any_id(), p.number(), p.number()};
    case 3:
      return SetRotation{p.any_id(), p.number()};
    case 4:
      return Rename{r.chance(20) ? std::nullopt : std::optional(p.text()), p.any_id()};
    case 5:
    case 6:
      return random_field(p);
    case 7: {
      std::vector<doc::Span> spans;
      // The span's text is drawn apart from the command's text, so the two need not agree.
      if (r.chance(30)) spans.push_back(doc::Span{.text = p.text(), .bold = true});
      return EditText{p.text(), std::move(spans), p.of_kind(session::Kind::Text)};
    }
    case 8:
      return EditPath{p.network(), p.of_kind(session::Kind::Vector),
                      p.number(),  p.number(),
                      p.size(),    p.size()};
    case 9:
    case 10:
      return random_create(p);
    case 11:
      return Delete{p.ids()};
    case 12: {
      RenamePage c;
      // Holds zero to two references, so the list may be empty, and the name paired with an id may
      // be empty as well.
      for (uint32_t i = 0, n = r.below(3); i < n; ++i)
        c.refs.emplace_back(p.of_kind(session::Kind::Instance), r.chance(30) ? "" : r.text());
      return c;
    }
    case 13:
      // Covers three states: unset, true and false.
      return SetCanvasBackground{r.chance(30) ? std::nullopt : std::optional(r.chance(50))};
    case 14:
    case 15:
      return random_set_props(p);
    case 16:
    case 17:
      return random_token_command(p);
    case 18:
      return random_field_text(p);
    case 19:
    case 20:
    case 21:
      return random_stack_edit(p);
    default:
      return random_geometry(p);
  }
}

}  // namespace pelm::editor::command::testing
