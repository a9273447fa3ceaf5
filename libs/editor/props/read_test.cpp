/*
 * Checks which property paths apply to an element and what reading them gives, using small
 * documents built in memory. Each check follows one route: an element goes into a document, a
 * `Page` takes the document over, and `here(id)` yields the `Here` that `applies` and `read` work
 * on. The applicability test crosses a table of paths with the node kinds under four parent
 * settings. The other tests mostly go through `read_on`, which builds a fresh page per read, so an
 * element can be changed between two reads. Expected results are whole `Read` values, so state,
 * value and token must all match.
 */
#include "editor/props/read.h"

#include <gtest/gtest.h>

#include "editor/props/testing.h"

namespace pelm::editor::props {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using session::Kind;
using testing::Page;

// The order is a contract: an entry's position is its column in the `kinds` strings of the rule
// table and the last part of its element ids. Inserting or moving a kind means editing each of
// those strings too.
constexpr Kind KINDS[] = {Kind::Frame,   Kind::Group,    Kind::AutoLayout, Kind::Rect, Kind::Circle,
                          Kind::Text,    Kind::Vector,   Kind::Svg,        Kind::Mask, Kind::Boolean,
                          Kind::Line,    Kind::Instance, Kind::Clone,      Kind::Other, Kind::Directive};

// Builds a minimal element whose indexed kind must come out as `k`; the table test asserts this
// before it relies on it. The switch has no default, so a compiler that warns about unhandled enum
// values can point at a missing kind.
Element of_kind(Kind k, uint64_t id) {
  switch (k) {
    case Kind::Frame: return Element(Id{id}, ElementKind::Frame{});
    case Kind::Group: return Element(Id{id}, ElementKind::Group{});
    case Kind::AutoLayout: return Element(Id{id}, ElementKind::AutoLayout{});
    case Kind::Rect: return Element(Id{id}, ElementKind::Rect{});
    case Kind::Circle: return Element(Id{id}, ElementKind::Circle{});
    case Kind::Text: return Element(Id{id}, ElementKind::Text{doc::TextStyle{.content = "ab"}});
    case Kind::Vector: return Element(Id{id}, ElementKind::Vector{});
    case Kind::Svg: return Element(Id{id}, ElementKind::Svg{std::string("<svg/>")});
    case Kind::Mask: return Element(Id{id}, ElementKind::Mask{});
    case Kind::Boolean: return Element(Id{id}, ElementKind::Boolean{});
    case Kind::Line: return Element(Id{id}, ElementKind::Line{});
    case Kind::Instance: return Element(Id{id}, ElementKind::Instance{});
    case Kind::Clone: return Element(Id{id}, ElementKind::Clone{});
    case Kind::Other:
      return Element(Id{id}, ElementKind::Other{std::pair<std::string, std::string>{"zz", ""}});
    case Kind::Directive: return Element(Id{id}, ElementKind::Directive{});
  }
  // Reached only for a value outside the cases above; it keeps the function from ending without a
  // return.
  return Element(Id{id}, ElementKind::Rect{});
}

// Which kinds a path applies to, by position in KINDS, and how the parent matters.
enum class Parent { Any, OrUnderAutoLayout, FreeInContainer };
// `kinds` holds one character per entry of KINDS, '1' where the paths apply. `parent` then adjusts
// that answer: OrUnderAutoLayout adds kinds when the parent is an auto layout, FreeInContainer
// removes them unless the parent is a frame or a group.
struct Rule {
  std::vector<PropPath> paths;
  std::string_view kinds;
  Parent parent = Parent::Any;
};

// Every path without layers against every node kind at the top level and under a frame, a group
// and an auto-layout frame.
TEST(Applies, EveryPathAgainstEveryKindAndParent) {
  //                                    FGARCTVSMBLIkOD
  const std::vector<Rule> rules = {
      {{PathCase::X, PathCase::Y, PathCase::W, PathCase::H, PathCase::Rotation, PathCase::FlipH,
        PathCase::FlipV, PathCase::SkewX, PathCase::SkewY, PathCase::Opacity, PathCase::Blend,
        PathCase::Hidden, PathCase::Locked, PathCase::Constrain, PathCase::SizingW, PathCase::SizingH},
       "111111111111110"},
      {{PathCase::Clip}, "101000000001000"},
      {{PathCase::Isolate}, "111000001101000"},
      {{PathCase::Radius, PropPath::corner(Corner::BottomLeft), PathCase::Smoothing}, "101100000001000"},
      {{PathCase::ArcStart, PathCase::ArcSweep, PathCase::ArcRatio}, "000010000000000"},
      {{PathCase::CapStart, PathCase::CapEnd}, "000010100010000"},
      {{PathCase::MinW, PathCase::MaxW, PathCase::MinH, PathCase::MaxH}, "001000000000000",
       Parent::OrUnderAutoLayout},
      {{PathCase::Absolute}, "000000000000000", Parent::OrUnderAutoLayout},
      {{PathCase::PinH, PathCase::PinV}, "111111111111110", Parent::FreeInContainer},
      {{PathCase::Direction, PathCase::Wrap, PathCase::Gap, PathCase::CrossGap, PropPath::pad(Side::Left),
        PathCase::AlignX, PathCase::AlignY},
       "001000000000000"},
      {{PathCase::FontFamily, PathCase::FontWeight, PathCase::FontSize, PathCase::Italic,
        PathCase::Underline, PathCase::Strike, PathCase::LineHeight, PathCase::LetterSpacing,
        PathCase::ParagraphSpacing, PathCase::ParagraphIndent, PathCase::ListSpacing, PathCase::TextAlign,
        PathCase::VerticalAlign, PathCase::Case, PathCase::TextResize, PathCase::MaxLines,
        PathCase::Typography},
       "000001000000000"},
  };
  // The rows add up as 16 + 1 + 1 + 3 + 3 + 2 + 4 + 1 + 2 + 7 + 17 = 57, where a single corner and
  // a single padding side stand for their families. Adding a path to the table means raising the
  // number.
  size_t covered = 0;
  for (const Rule& r : rules) covered += r.paths.size();
  EXPECT_EQ(covered, 57u);  // every case but the four layered ones

  // The position here also selects the id block in both loops below, so building and checking must
  // use the same order.
  const std::optional<Kind> parents[] = {std::nullopt, Kind::Frame, Kind::Group, Kind::AutoLayout};
  doc::Document page;
  for (size_t p = 0; p < std::size(parents); ++p) {
    std::vector<Element> row;
    // Ids encode the combination: a circle (k = 4) under a group (p = 2) gets 1000 * 3 + 4 = 3004.
    // The check loop recomputes the same formula to find the element.
    for (size_t k = 0; k < std::size(KINDS); ++k) row.push_back(of_kind(KINDS[k], 1000 * (p + 1) + k));
    if (!parents[p]) {
      for (auto& e : row) page.roots.push_back(std::move(e));
      continue;
    }
    // The holder takes 999 within its block, for example 3999 for the group, which cannot clash
    // with children numbered 0 to 14.
    Element holder = of_kind(*parents[p], 1000 * (p + 1) + 999);
    holder.children = std::move(row);
    page.roots.push_back(std::move(holder));
  }
  // The document is moved away here, so all four rows must be in place before this line.
  Page pg(std::move(page));
  for (size_t p = 0; p < std::size(parents); ++p)
    for (size_t k = 0; k < std::size(KINDS); ++k) {
      const Here h = pg.here(Id{1000 * (p + 1) + k});
      // These two assertions end the test if the index sees another kind or parent than the table
      // assumes; otherwise a setup mistake would show up as many misleading `applies` failures.
      ASSERT_EQ(h.node->kind, KINDS[k]);
      ASSERT_EQ(h.parent, parents[p]);
      for (const Rule& r : rules)
        for (const PropPath& path : r.paths) {
          // Indexing a string_view is not bounds-checked, so a `kinds` string must be as long as
          // KINDS.
          bool want = r.kinds[k] == '1';
          const bool directive = KINDS[k] == Kind::Directive;
          // Widens the table's answer. MinW has '0' for a rect, yet is wanted once the rect sits
          // in an auto layout; a directive stays excluded even there. Absolute has only zeros, so
          // this line alone can make it wanted.
          if (r.parent == Parent::OrUnderAutoLayout) want = want || (parents[p] == Kind::AutoLayout && !directive);
          // Narrows the answer: PinH has '1' for a rect, but is wanted only under a frame or a
          // group, not at the top level or inside an auto layout.
          if (r.parent == Parent::FreeInContainer)
            want = want && (parents[p] == Kind::Frame || parents[p] == Kind::Group);
          EXPECT_EQ(applies(path, h), want)
              << label(path) << " case " << int(path.kind) << " kind " << k << " parent " << p;
          // `read` has to make the applicability check itself, so a path that does not apply gives
          // Nothing rather than a default value.
          if (!want) {
            EXPECT_TRUE(read(path, h).is_nothing());
          }
        }
    }
}

// Uses id 1 because `read_on` looks that id up. Without `size` the style's font size stays unset;
// with it, the size is stored without a token.
Element text(std::string content, std::optional<double> size = std::nullopt) {
  doc::TextStyle t{.content = std::move(content)};
  if (size) t.size = doc::Bound<double>{*size};
  return Element(Id{1}, ElementKind::Text{t});
}

// The element must be a text, since the result of `get_if` is dereferenced directly. The returned
// reference lets a test change the style in place.
doc::TextStyle& style(Element& e) { return *e.kind.get_if<ElementKind::Text>()->style; }

// Takes the element by value, so passing a variable leaves the caller's copy usable for further
// changes. The element must have id 1 and becomes a root, so paths that depend on a parent need a
// page built by hand instead.
Read read_on(Element e, const PropPath& p) {
  doc::Document d;
  d.roots.push_back(std::move(e));
  Page pg(std::move(d));
  return read(p, pg.here(Id{1}));
}

// The token takes part in the comparison: `num(8)` does not equal `num(8, "r.md")`.
Read num(double v, std::optional<std::string> t = std::nullopt) { return Read::of(Value::Number{v}, t); }

TEST(Read, ElementProperties) {
  Element circle(Id{1}, ElementKind::Circle{});
  EXPECT_EQ(read_on(circle, PathCase::ArcSweep), num(100));
  // The start is stored first and the sweep second. A sweep of 150 reads as 100, the full circle
  // in percent, which is also what a circle without a stored arc gives.
  circle.rare.mut().arc = doc::Arc{10, 150};
  EXPECT_EQ(read_on(circle, PathCase::ArcSweep), num(100));
  EXPECT_EQ(read_on(circle, PathCase::ArcStart), num(10));

  Element rect(Id{1}, ElementKind::Rect{});
  EXPECT_EQ(read_on(rect, PathCase::Opacity), num(1));
  EXPECT_EQ(read_on(rect, PathCase::Radius), num(0));
  EXPECT_EQ(read_on(rect, PathCase::SizingW), Read::of(Sizing::Hug));
  EXPECT_EQ(read_on(rect, PathCase::FlipV), Read::of(Value::Flag{false}));
  rect.opacity = doc::Bound<double>{0.4, "o.half"};
  EXPECT_EQ(read_on(rect, PathCase::Opacity), num(0.4, "o.half"));
  // Four corners that agree in both number and token collapse into one value carrying that token.
  const doc::Bound<double> r8{8, "r.md"};
  rect.radius = doc::CornerRadius{doc::Radii::PerCorner{{r8, r8, r8, r8}}, std::nullopt};
  EXPECT_EQ(read_on(rect, PathCase::Radius), num(8, "r.md"));
  // Only the token changes and the number stays 8, yet that is enough to make the common radius
  // mixed. Index 2 is the bottom right corner, as the single-corner read below shows.
  rect.radius->radii.get_if<doc::Radii::PerCorner>()->corners[2] = doc::Bound<double>{8, "r.other"};
  EXPECT_TRUE(read_on(rect, PathCase::Radius).is_mixed());
  EXPECT_EQ(read_on(rect, PropPath::corner(Corner::BottomRight)), num(8, "r.other"));
  // A uniform radius answers for each single corner as well; the second member is the smoothing.
  rect.radius = doc::CornerRadius{doc::Radii::Uniform{doc::Bound<double>{6}}, 0.6};
  EXPECT_EQ(read_on(rect, PropPath::corner(Corner::TopRight)), num(6));
  EXPECT_EQ(read_on(rect, PathCase::Smoothing), num(0.6));

  // Min and max: a frame's child applies only with a stored bound, and reads none until set.
  doc::Document d;
  Element frame(Id{1}, ElementKind::Frame{});
  frame.children.emplace_back(Id{2}, ElementKind::Rect{});
  Element withmax(Id{3}, ElementKind::Rect{});
  // The pair holds width, then height. Storing just a maximum height makes the minimum width apply
  // too, but it reads as None, meaning applicable and unset, not Nothing.
  withmax.rare.mut().max = doc::OptionalPair{std::nullopt, 40.0};
  frame.children.push_back(std::move(withmax));
  Element al(Id{4}, ElementKind::AutoLayout{});
  // Stores no bound at all; its auto-layout parent is what makes min, max and Absolute apply.
  al.children.emplace_back(Id{5}, ElementKind::Rect{});
  d.roots.push_back(std::move(frame));
  d.roots.push_back(std::move(al));
  Page pg(std::move(d));
  EXPECT_FALSE(applies(PathCase::MinW, pg.here(Id{2})));
  EXPECT_EQ(read(PathCase::MinW, pg.here(Id{3})), Read::of(Value::None{}));
  EXPECT_EQ(read(PathCase::MaxH, pg.here(Id{3})), num(40));
  EXPECT_EQ(read(PathCase::MinW, pg.here(Id{5})), Read::of(Value::None{}));
  EXPECT_EQ(read(PathCase::Absolute, pg.here(Id{5})), Read::of(Value::Flag{false}));
  EXPECT_FALSE(applies(PathCase::PinH, pg.here(Id{5})));  // placed by the flow
  EXPECT_EQ(read(PathCase::PinH, pg.here(Id{2})), Read::of(PinChoice::Leading));
}

TEST(Read, TextProperties) {
  Element t = text("hello", 20);
  // The span says 12 while the text's style says 20, so there is no single size to report.
  doc::Span small{.text = "he", .size = doc::Bound<double>{12}};
  t.spans = {small};
  EXPECT_TRUE(read_on(t, PathCase::FontSize).is_mixed());
  t.spans[0].size = doc::Bound<double>{20};
  EXPECT_EQ(read_on(t, PathCase::FontSize), num(20));
  style(t).size = doc::Bound<double>{20, "fs.lg"};
  t.spans[0].size = doc::Bound<double>{20, "fs.lg"};
  EXPECT_EQ(read_on(t, PathCase::FontSize), num(20, "fs.lg"));
  // Equal numbers do not suffice: 20 bound to "fs.lg" and 20 bound to "fs.other" still disagree.
  t.spans[0].size = doc::Bound<double>{20, "fs.other"};
  EXPECT_TRUE(read_on(t, PathCase::FontSize).is_mixed());

  Element it = text("hello");
  it.spans = {doc::Span{.text = "h", .italic = true}};
  EXPECT_TRUE(read_on(it, PathCase::Italic).is_mixed());
  style(it).italic = true;
  // A false flag on a span does not override an italic style, so the read stays true instead of
  // turning mixed. Only the opposite case, an italic span in an upright text, counts as a
  // difference.
  it.spans[0].italic = false;
  EXPECT_EQ(read_on(it, PathCase::Italic), Read::of(Value::Flag{true}));
  // Bold on a span is a weight difference, even though neither the span nor the style stores a
  // weight.
  it.spans = {doc::Span{.text = "h", .bold = true}};
  EXPECT_TRUE(read_on(it, PathCase::FontWeight).is_mixed());

  const struct {
    std::optional<doc::LineHeight> stored;
    Read want;
  } lines[] = {
      {doc::LineHeight::Multiplier{doc::Bound<double>{24}}, num(1.5)},
      {doc::LineHeight::Multiplier{doc::Bound<double>{1.2}}, num(1.2)},
      {doc::LineHeight::Auto{19.2}, Read::of(Value::None{})},
      {std::nullopt, Read::of(Value::None{})},
  };
  for (const auto& l : lines) {
    // The size of 16 matters for the table: a stored 24 is taken as a height and divided by it, 24
    // / 16 = 1.5, while 1.2 is already a ratio and passes through. Auto reads as None, although it
    // carries a number.
    Element e = text("x", 16);
    style(e).line_height = l.stored;
    EXPECT_EQ(read_on(e, PathCase::LineHeight), l.want);
  }
  Element ls = text("x", 20);
  style(ls).letter_spacing = doc::Bound<double>{0.05};
  // With this flag the spacing is relative to the font size and reads back multiplied out: 0.05 *
  // 20 = 1.
  style(ls).letter_spacing_em = true;
  EXPECT_EQ(read_on(ls, PathCase::LetterSpacing), num(1));

  Element w = text("x");
  EXPECT_EQ(read_on(w, PathCase::FontWeight), num(400));
  // A leading "$" marks a token: the name comes back without it and the value is None. A plain
  // name such as "black" below comes back as text instead.
  style(w).weight = doc::Weight::Named{"$weight.bold"};
  EXPECT_EQ(read_on(w, PathCase::FontWeight), Read::of(Value::None{}, "weight.bold"));
  style(w).weight = doc::Weight::Named{"black"};
  EXPECT_EQ(read_on(w, PathCase::FontWeight), Read::of(Value::Text{"black"}));
  style(w).family = doc::Bound<std::string>{"", "font.body"};
  EXPECT_EQ(read_on(w, PathCase::FontFamily), Read::of(Value::None{}, "font.body"));
  EXPECT_EQ(read_on(w, PathCase::TextResize), Read::of(Resize::AutoWidth));
  // A fixed width with a hugging height reads as AutoHeight; with no stored size the same text
  // read as AutoWidth.
  w.size = doc::Size{doc::Dim::Fixed{100}, doc::Dim::Hug{}, std::nullopt};
  EXPECT_EQ(read_on(w, PathCase::TextResize), Read::of(Resize::AutoHeight));
}

TEST(Read, FillsStrokesAndEffects) {
  Element t = text("x");
  // The text stores no fills, so layer 0 is the implied black one at full opacity and layer 1 does
  // not exist.
  const PropPath color = PropPath::fill(0, PaintField::of(PaintCode::Color));
  EXPECT_EQ(read_on(t, color), Read::of(Value::Color{doc::Color{0, 0, 0, 255}}));
  EXPECT_EQ(read_on(t, PropPath::fill(0, PaintField::of(PaintCode::Opacity))), num(1));
  EXPECT_TRUE(read_on(t, PropPath::fill(1, PaintField::of(PaintCode::Color))).is_nothing());
  t.keys = {"f"};
  EXPECT_TRUE(read_on(t, color).is_nothing());

  Element r(Id{1}, ElementKind::Rect{});
  doc::Paint::Linear lin;
  // None of the stops stores a position, so they count as evenly spread and the middle one of
  // three reads 1 / (3 - 1) = 0.5.
  lin.stops = {doc::Stop{doc::ColorSpec::Hex{}}, doc::Stop{doc::ColorSpec::Hex{}},
               doc::Stop{doc::ColorSpec::Token{"c.a", std::nullopt}}};
  r.fills.push_back(doc::FillLayer{.paint = lin});
  r.fills.push_back(doc::FillLayer{.paint = doc::Paint::InnerGlow{}, .off = true});
  EXPECT_EQ(read_on(r, PropPath::fill(0, PaintField::stop(1, 2))), num(0.5));
  EXPECT_EQ(read_on(r, PropPath::fill(0, PaintField::stop(2, 0))), Read::of(Value::None{}, "c.a"));
  // The glow is stored at fill index 1, but paint fields do not apply to it. The temporary `Page`
  // lives until the full expression ends, so the pointers in `Here` stay valid while `applies`
  // runs.
  EXPECT_FALSE(applies(PropPath::fill(1, PaintField::of(PaintCode::Visible)),
                       Page([&] {
                         doc::Document d;
                         d.roots.push_back(r);
                         return d;
                       }())
                           .here(Id{1})));  // an inner glow is edited as an effect
  // The first number picks the list, 1 for fills and 0 for the element's effects as used further
  // down; the second is the position in that list. Visible is the inverse of the layer's `off`.
  const EffectSlot glow{1, 1};
  EXPECT_EQ(read_on(r, PropPath::effect(glow, EffectField::of(EffectCode::Visible))),
            Read::of(Value::Flag{false}));
  EXPECT_EQ(read_on(r, PropPath::effect(glow, EffectField::of(EffectCode::Color))),
            Read::of(Value::Color{doc::Color{255, 255, 255, 255}}));

  // The first blur keeps its default radius, which reads as 4. A blur also answers Visible and
  // Opacity, with true and 1, but has no offset, so X gives Nothing.
  r.effects = {doc::Effect::LayerBlur{}, doc::Effect::ElementBlur{3}};
  EXPECT_EQ(read_on(r, PropPath::effect({0, 0}, EffectField::of(EffectCode::Blur))), num(4));
  EXPECT_EQ(read_on(r, PropPath::effect({0, 1}, EffectField::of(EffectCode::Visible))),
            Read::of(Value::Flag{true}));
  EXPECT_EQ(read_on(r, PropPath::effect({0, 1}, EffectField::of(EffectCode::Opacity))), num(1));
  EXPECT_TRUE(read_on(r, PropPath::effect({0, 1}, EffectField::of(EffectCode::X))).is_nothing());

  doc::StrokeLayer s{.paint = doc::Paint::Solid{}};
  // The fourth side is the left one. Its 3 against the 2 of the others makes the overall width
  // mixed, while the side can still be read alone.
  s.width = doc::StrokeWidth::PerSide{{doc::Bound<double>{2}, doc::Bound<double>{2}, doc::Bound<double>{2},
                                       doc::Bound<double>{3}}};
  r.strokes = {s};
  EXPECT_TRUE(read_on(r, PropPath::stroke(0, StrokeField::of(StrokeCode::Width))).is_mixed());
  EXPECT_EQ(read_on(r, PropPath::stroke(0, StrokeField::side_width(Side::Left))), num(3));
  EXPECT_EQ(read_on(r, PropPath::stroke(0, StrokeField::of(StrokeCode::Join))),
            Read::of(StrokeJoinChoice::Round));

  Element glass(Id{1}, ElementKind::Rect{});
  // The tint is raw argument text that the read takes apart: token and fallback colour come from
  // `tok`, the opacity from `o`. The 0.3 is reported separately and leaves the colour's alpha at
  // 255.
  glass.fills.push_back(doc::FillLayer{.paint = doc::Paint::Glass{{doc::RawArg{"tint(tok(c.glass,#112233),o(0.3))"}}}});
  EXPECT_EQ(read_on(glass, PropPath::effect({1, 0}, EffectField::of(EffectCode::Color))),
            Read::of(Value::Color{doc::Color{0x11, 0x22, 0x33, 255}}, "c.glass"));
  EXPECT_EQ(read_on(glass, PropPath::effect({1, 0}, EffectField::of(EffectCode::Opacity))), num(0.3));
}

TEST(Read, RegionFills) {
  doc::VectorNetwork net;
  const auto solid = [](uint8_t r) {
    return doc::FillLayer{.paint = doc::Paint::Solid{doc::ColorSpec::Hex{doc::Color{r, 0, 0, 255}}, std::nullopt}};
  };
  // Each entry pairs a region id with its layers. `Regions::One` selects by that id, not by
  // position: 2 finds the second entry and 3 finds none, which gives Nothing.
  net.region_fills = {{1, {solid(10)}}, {2, {solid(20)}}};
  Element v(Id{1}, ElementKind::Vector{net});
  const PaintField color = PaintField::of(PaintCode::Color);
  EXPECT_TRUE(read_on(v, PropPath::region_fill(Regions{Regions::All{}}, 0, color)).is_mixed());
  EXPECT_EQ(read_on(v, PropPath::region_fill(Regions{Regions::One{2}}, 0, color)),
            Read::of(Value::Color{doc::Color{20, 0, 0, 255}}));
  EXPECT_TRUE(read_on(v, PropPath::region_fill(Regions{Regions::One{3}}, 0, color)).is_nothing());
  // This changes only the local network; `v` was built from a copy, so a new element is needed.
  // Both regions now hold red 10, and reading all of them gives one value.
  net.region_fills[1].second[0] = solid(10);
  EXPECT_EQ(read_on(Element(Id{1}, ElementKind::Vector{net}), PropPath::region_fill(Regions{Regions::All{}}, 0, color)),
            Read::of(Value::Color{doc::Color{10, 0, 0, 255}}));
}

}  // namespace
}  // namespace pelm::editor::props
