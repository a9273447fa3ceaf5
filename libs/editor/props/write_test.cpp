/*
 * Checks property writes on small in-memory pages: an element is built, a value is written at a
 * property path, and the element on the page is compared with an expected one. A write ends in one
 * of three ways that the tests keep apart: true when the path applies to the element, false when
 * it does not, and an error when the value is refused. Tables of cases share one loop that works
 * on element 1, so their fixtures carry that id. Later tests also read values back, undo them with
 * defaults and pass the page through the printer and parser.
 */
#include "editor/props/write.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "editor/props/check.h"
#include "editor/props/testing.h"
#include "editor/session/state.h"

namespace pelm::editor::props {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using testing::Page;

// NaN has two roles below: it is a bad number that must be refused, and inside a list of font
// sizes it marks a span to leave alone. INF has only the first role.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// With no second argument the value is a plain literal. Passing a token name gives a bound value,
// which the opacity cases need to show that a write drops the token as well as the number.
doc::Bound<double> b(double v, std::optional<std::string> t = std::nullopt) { return doc::Bound<double>{v, t}; }

// Leaves the size unset unless one is given. The line height cases need a known size, since they
// convert between ratios and pixels with it.
Element text(std::string content, std::optional<double> size = std::nullopt) {
  doc::TextStyle t{.content = std::move(content)};
  if (size) t.size = b(*size);
  return Element(Id{1}, ElementKind::Text{t});
}
// The element must be a text element: the result of get_if is dereferenced without a check. The
// same holds for layout() and auto layout elements.
doc::TextStyle& style(Element& e) { return *e.kind.get_if<ElementKind::Text>()->style; }
doc::AutoLayout& layout(Element& e) { return *e.kind.get_if<ElementKind::AutoLayout>()->layout; }

// Takes the element by value and moves it in, so a fixture passed by name stays intact for the
// next case or for comparing afterwards.
doc::Document one(Element e) {
  doc::Document d;
  d.roots.push_back(std::move(e));
  return d;
}

// One write on element 1 of a page holding `e`, with the element as written.
struct Case {
  // Shown by SCOPED_TRACE, and the only thing that tells a failing row of a table from its
  // neighbours.
  std::string name;
  Element before;
  PropPath path;
  Value value;
  // Gets a clone of `before` and changes only what the write should change. An empty body
  // therefore says that the write must leave the content as it was.
  std::function<void(Element&)> expect;  // turns `before` into the expected element
};

// The ASSERT inside returns from this helper, not from the calling test. After a write error the
// remaining rows are skipped, but the test goes on with whatever follows the call.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p(one(c.before));
    auto [r, after] = p.write(Id{1}, c.path, c.value);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // True means that the path applied, not that something changed: writing blend normal on a
    // plain rect must also give true, with the element unchanged.
    EXPECT_TRUE(*r);
    // The expected element starts from the same fixture as the page, so a stray change to some
    // other property that same_content compares fails the row too.
    Element want = c.before.shallow_clone();
    c.expect(want);
    EXPECT_TRUE(session::same_content(after, want)) << after << "\n" << want;
  }
}

// A value equal to the default is stored as an absent field, and a pair goes away once both halves
// are at their default. Without this, two elements that look alike would differ in content.
TEST(Write, ElementPropertiesInNormalForm) {
  Element rect(Id{1}, ElementKind::Rect{});
  Element bound_opacity = rect.shallow_clone();
  bound_opacity.opacity = b(0.3, "o.x");
  Element flipped = rect.shallow_clone();
  // Only the horizontal half is on, so switching it off leaves nothing flipped and the whole pair
  // must go. The skew of 0 and 12 and the single start cap below are built the same way, one write
  // away from empty.
  flipped.flip = std::pair{true, false};
  Element skewed = rect.shallow_clone();
  skewed.rare.mut().skew = std::pair{0.0, 12.0};
  Element rounded = rect.shallow_clone();
  rounded.radius = doc::CornerRadius{doc::Radii::Uniform{b(8)}, std::nullopt};
  // Has no arc, which counts as start 0 and sweep 100. Writing sweep 100 thus stores nothing,
  // while start -90 wraps to 270 and is stored together with the sweep of 100. A ratio of 1 is
  // held at 0.9999.
  Element circle(Id{1}, ElementKind::Circle{});
  // Has no size at all, which already counts as hugging, so writing Hug must not create one.
  Element hugging(Id{1}, ElementKind::Rect{});
  Element caps(Id{1}, ElementKind::Line{});
  caps.rare.mut().caps = std::pair{std::optional(doc::Cap::Arrow), std::optional<doc::Cap>()};

  run_cases({
      {"opacity 1 unsets a bound opacity", bound_opacity, PathCase::Opacity, Value::Number{1},
       [](Element& e) { e.opacity.reset(); }},
      {"opacity 0.5 replaces the token", bound_opacity, PathCase::Opacity, Value::Number{0.5},
       [](Element& e) { e.opacity = b(0.5); }},
      {"flip h", rect, PathCase::FlipH, Value::Flag{true}, [](Element& e) { e.flip = std::pair{true, false}; }},
      {"flip h off removes the pair", flipped, PathCase::FlipH, Value::Flag{false}, [](Element& e) { e.flip.reset(); }},
      {"skew y 0 removes the skew", skewed, PathCase::SkewY, Value::Number{0}, [](Element& e) { e.rare.mut().skew.reset(); }},
      {"skew x clamps", rect, PathCase::SkewX, Value::Number{100}, [](Element& e) { e.rare.mut().skew = std::pair{89.0, 0.0}; }},
      {"blend normal unsets", rect, PathCase::Blend, Value{doc::BlendMode::Normal}, [](Element&) {}},
      {"radius 0 removes", rounded, PathCase::Radius, Value::Number{0}, [](Element& e) { e.radius.reset(); }},
      {"corner equal to the uniform radius", rounded, PropPath::corner(Corner::BottomRight), Value::Number{8},
       [](Element&) {}},
      {"corner splits", rounded, PropPath::corner(Corner::TopLeft), Value::Number{2},
       [](Element& e) {
         // The uniform 8 is first spread over four corners, then the top left one, which comes
         // first, takes the 2. Writing 8 to a corner of the same fixture keeps the uniform form
         // instead.
         e.radius = doc::CornerRadius{doc::Radii::PerCorner{{b(2), b(8), b(8), b(8)}}, std::nullopt};
       }},
      {"smoothing without a radius", rect, PathCase::Smoothing, Value::Number{0.6},
       [](Element& e) { e.radius = doc::CornerRadius{doc::Radii::Uniform{b(0)}, 0.6}; }},
      {"smoothing 0 without a radius", rect, PathCase::Smoothing, Value::Number{0}, [](Element&) {}},
      {"arc sweep 100 from 0 is no arc", circle, PathCase::ArcSweep, Value::Number{100}, [](Element&) {}},
      {"arc start", circle, PathCase::ArcStart, Value::Number{-90}, [](Element& e) { e.rare.mut().arc = doc::Arc{270, 100}; }},
      {"arc ratio caps", circle, PathCase::ArcRatio, Value::Number{1}, [](Element& e) { e.rare.mut().ratio = 0.9999; }},
      {"cap none removes the pair", caps, PathCase::CapStart, Value{}, [](Element& e) { e.rare.mut().caps.reset(); }},
      {"sizing hug on a hugging axis", hugging, PathCase::SizingW, Value{Sizing::Hug}, [](Element&) {}},
  });
}

// Both writes take their numbers from the computed layout, not from stored fields: the container
// has no size and the last child has no position before them.
TEST(Write, SizingAndAbsoluteUseTheLaidOutBox) {
  doc::Document d;
  Element al(Id{1}, ElementKind::AutoLayout{});
  layout(al).direction = doc::Axis::Horizontal;
  layout(al).padding = doc::Padding{b(5), b(5), b(5), b(5)};
  Element child(Id{2}, ElementKind::Rect{});
  // The extra decimals make the rounding visible, as stored numbers keep four places.
  child.size = doc::Size{doc::Dim::Fixed{120.123456}, doc::Dim::Fixed{30}, std::nullopt};
  al.children.push_back(std::move(child));
  Element child2(Id{3}, ElementKind::Rect{});
  child2.size = doc::Size{doc::Dim::Fixed{10}, doc::Dim::Fixed{10}, std::nullopt};
  al.children.push_back(std::move(child2));
  d.roots.push_back(std::move(al));
  Page p(std::move(d));
  // Switching from hug to fixed freezes the current width: padding 5, children 120.123456 and 10,
  // padding 5, with no gap, gives 140.123456, stored as 140.1235.
  ASSERT_TRUE(p.apply(Id{1}, PathCase::SizingW, Value{Sizing::Fixed}).value());
  const auto* w = p.element(Id{1}).size->w.get_if<doc::Dim::Fixed>();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->value, 140.1235);
  // The write had to create the size for the width alone, so the height must come out as Hug and
  // not as a fixed number.
  EXPECT_TRUE(p.element(Id{1}).size->h.is<doc::Dim::Hug>());
  // Going absolute keeps the child where the layout had put it: x is the padding 5 plus the first
  // child's 120.123456, rounded to 125.1235, and y is the top padding.
  ASSERT_TRUE(p.apply(Id{3}, PathCase::Absolute, Value::Flag{true}).value());
  const auto& pos = *p.element(Id{3}).position;
  EXPECT_EQ(pos.x.get_if<doc::Coord::Value>()->value, 125.1235);
  EXPECT_EQ(pos.y.get_if<doc::Coord::Value>()->value, 5);
}

TEST(Write, PinsOfAFramesChild) {
  doc::Document d;
  Element frame(Id{1}, ElementKind::Frame{});
  frame.children.push_back(Element(Id{2}, ElementKind::Rect{}));
  d.roots.push_back(std::move(frame));
  Page p(std::move(d));
  // An axis is an enum value too, but not a pin choice, so the kind of enum has to match and not
  // just the fact that it is one.
  auto [wrong, unchanged] = p.write(Id{2}, PathCase::PinH, Value{Axis::Vertical});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message(), "Set constraints takes a different kind of value");
  ASSERT_TRUE(p.apply(Id{2}, PathCase::PinV, Value{PinChoice::Both}).value());
  // Pins are stored as a pair, so writing the vertical one fills the unset horizontal one with
  // Leading.
  EXPECT_EQ(p.element(Id{2}).pin, (std::pair{doc::Pin::Leading, doc::Pin::Both}));
  // Prints and parses the page so that the pin is read from the file format and not from the
  // element just written.
  auto again = doc::bl::parse(doc::bl::print(p.doc));
  ASSERT_TRUE(again.has_value());
  Page q(std::move(*again));
  EXPECT_EQ(read_applied(PathCase::PinV, q.here(Id{2})), Read::of(PinChoice::Both));
  // Leading on both axes is the default, so the pair is removed rather than stored as two Leading
  // values.
  ASSERT_TRUE(q.apply(Id{2}, PathCase::PinV, Value{PinChoice::Leading}).value());
  EXPECT_FALSE(q.element(Id{2}).pin.has_value());
}

TEST(Write, AutoLayout) {
  Element al(Id{1}, ElementKind::AutoLayout{});
  layout(al).direction = doc::Axis::Horizontal;
  // Space between sits on the main axis here and center on the cross axis. Turning the direction
  // must swap the two, because space between is refused on the cross axis, as the end of this test
  // shows.
  Element spaced = al.shallow_clone();
  layout(spaced).align_x = doc::Align::SpaceBetween;
  layout(spaced).align_y = doc::Align::Center;
  // No cross gap is set, so it follows the gap of 8. Writing 8 to it stores nothing, writing 3
  // stores a value of its own, and gap 0 can drop the field.
  Element gapped = al.shallow_clone();
  layout(gapped).gap = b(8);
  Element padded = al.shallow_clone();
  // Sides run top, right, bottom, left. Only the right one is above zero, so clearing it leaves
  // four zeros and the padding is removed.
  layout(padded).padding = doc::Padding{b(0), b(4), b(0), b(0)};
  run_cases({
      {"direction moves the space mode to the main axis", spaced, PathCase::Direction, Value{Axis::Vertical},
       [](Element& e) {
         layout(e).direction = doc::Axis::Vertical;
         layout(e).align_x = doc::Align::Center;
         layout(e).align_y = doc::Align::SpaceBetween;
       }},
      {"gap 0 without a cross gap", gapped, PathCase::Gap, Value::Number{0}, [](Element& e) { layout(e).gap.reset(); }},
      {"negative gap", al, PathCase::Gap, Value::Number{-5}, [](Element& e) { layout(e).gap = b(-5); }},
      {"cross gap equal to the gap follows it", gapped, PathCase::CrossGap, Value::Number{8}, [](Element&) {}},
      {"cross gap", gapped, PathCase::CrossGap, Value::Number{3}, [](Element& e) { layout(e).cross_gap = b(3); }},
      {"padding 0 on the only side", padded, PropPath::pad(Side::Right), Value::Number{0},
       [](Element& e) { layout(e).padding.reset(); }},
      {"align x space between on the main axis", al, PathCase::AlignX, Value{AlignChoice::SpaceBetween},
       [](Element& e) { layout(e).align_x = doc::Align::SpaceBetween; }},
      {"start on an unset alignment", al, PathCase::AlignY, Value{AlignChoice::Start}, [](Element&) {}},
  });
  Page p(one(al));
  // The layout is horizontal, so Y is its cross axis. The path does apply and the value is of the
  // right kind, hence an error with its own message rather than false.
  auto [r, after] = p.write(Id{1}, PathCase::AlignY, Value{AlignChoice::SpaceBetween});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "space between on the cross axis is not available here");
}

TEST(Write, InstanceAutoLayoutRewritesItsHead) {
  doc::Instance inst;
  inst.embedded = true;
  // An instance keeps its auto layout as text in the first raw argument, here horizontal with a
  // gap of 4. A gap write has to rewrite that text.
  inst.embed_extra = {doc::RawArg{"al(h,g(4))"}};
  Page p(one(Element(Id{1}, ElementKind::Instance{inst})));
  ASSERT_TRUE(p.apply(Id{1}, PathCase::Gap, Value::Number{12}).value());
  const auto& head = p.element(Id{1}).kind.get_if<ElementKind::Instance>()->instance->embed_extra.front().text;
  // Reads the gap back through the property instead of fixing the exact text, so the printer may
  // format it freely. The next check only makes sure that the old text is gone.
  EXPECT_EQ(read_applied(PathCase::Gap, p.here(Id{1})), Read::of(Value::Number{12}));
  EXPECT_NE(head, "al(h,g(4))");
  // Without auto layout the path does not apply.
  Page plain(one(Element(Id{1}, ElementKind::Instance{})));
  // Calling value() on the result also checks that there is no error: a path that does not apply
  // gives false.
  EXPECT_FALSE(plain.write(Id{1}, PathCase::Gap, Value::Number{1}).first.value());
}

TEST(Write, Text) {
  Element t = text("hello", 16);
  // The first two spans differ from the text only by bold or weight, the third is italic as well.
  // A weight write should drop the first two and keep the third without its weight.
  Element spans = t.shallow_clone();
  spans.spans = {doc::Span{.text = "he", .bold = true}, doc::Span{.text = "lo", .weight = doc::Weight::Numeric{{700}}},
                 doc::Span{.text = "l", .italic = true, .weight = doc::Weight::Numeric{{300}}}};
  Element px = t.shallow_clone();
  // Ratios and pixels share this field, and values above 3 are pixels. At size 16, writing 4 to an
  // unset line height stores 4 * 16 = 64, and writing 1.25 here stores 1.25 * 16 = 20, because the
  // field is already in pixels.
  style(px).line_height = doc::LineHeight::Multiplier{b(24)};
  Element em = t.shallow_clone();
  style(em).letter_spacing = b(0.1);
  // The flag gives the unit of the spacing, so it must be reset together with the value when the
  // spacing is removed.
  style(em).letter_spacing_em = true;
  Element cased = t.shallow_clone();
  style(cased).case_ = doc::TextCase::Upper;
  style(cased).clamp = 3;
  run_cases({
      {"family is trimmed", t, PathCase::FontFamily, Value::Text{"  Inter  "},
       [](Element& e) { style(e).family = doc::Bound<std::string>{"Inter", std::nullopt}; }},
      {"weight drops spans that only differ in weight", spans, PathCase::FontWeight, Value::Number{450.5},
       [](Element& e) {
         // Weights are whole numbers, and 450.5 rounds up to 451.
         style(e).weight = doc::Weight::Numeric{{451}};
         e.spans = {doc::Span{.text = "l", .italic = true}};
       }},
      {"line height ratio", t, PathCase::LineHeight, Value::Number{1.5},
       [](Element& e) { style(e).line_height = doc::LineHeight::Multiplier{b(1.5)}; }},
      {"line height above 3 is stored in pixels", t, PathCase::LineHeight, Value::Number{4},
       [](Element& e) { style(e).line_height = doc::LineHeight::Multiplier{b(64)}; }},
      {"pixel mode stays in pixels", px, PathCase::LineHeight, Value::Number{1.25},
       [](Element& e) { style(e).line_height = doc::LineHeight::Multiplier{b(20)}; }},
      {"letter spacing 0 removes it and the em flag", em, PathCase::LetterSpacing, Value::Number{0},
       [](Element& e) {
         style(e).letter_spacing.reset();
         style(e).letter_spacing_em = false;
       }},
      {"left on an unset alignment", t, PathCase::TextAlign, Value{TextAlignChoice::Left}, [](Element&) {}},
      {"case unchanged unsets", cased, PathCase::Case, Value{CaseChoice::Unchanged},
       [](Element& e) { style(e).case_.reset(); }},
      {"max lines 0 unsets", cased, PathCase::MaxLines, Value::Number{0}, [](Element& e) { style(e).clamp.reset(); }},
      {"max lines rounds", t, PathCase::MaxLines, Value::Number{2.5}, [](Element& e) { style(e).clamp = 3; }},
  });
}

TEST(Write, FontSizeRecomputesAnAutomaticLineHeight) {
  Element t = text("hi", 16);
  // The measured height belongs to size 16. Doubling the size to 32 must scale it to 20 * 32 / 16
  // = 40 and keep it automatic.
  style(t).line_height = doc::LineHeight::Auto{20};
  Page p(one(t));
  ASSERT_TRUE(p.apply(Id{1}, PathCase::FontSize, Value::Number{32}).value());
  const auto& s = *p.element(Id{1}).kind.get_if<ElementKind::Text>()->style;
  EXPECT_EQ(s.line_height->get_if<doc::LineHeight::Auto>()->measured, 40);
  // None makes the line height follow the font again.
  ASSERT_TRUE(p.apply(Id{1}, PathCase::LineHeight, Value::Number{1.1}).value());
  // The explicit 1.1 written just before replaced the automatic height, so this None has something
  // to undo.
  ASSERT_TRUE(p.apply(Id{1}, PathCase::LineHeight, Value{}).value());
  EXPECT_TRUE(p.element(Id{1}).kind.get_if<ElementKind::Text>()->style->line_height->is<doc::LineHeight::Auto>());
}

TEST(Write, PerSpanFontSizesAreCheckedBeforeAnythingIsStored) {
  Element t = text("hello", 16);
  // A size list holds the element's own size first and then one entry per span, four numbers here.
  // The middle span has no size of its own, which the cases below depend on.
  t.spans = {doc::Span{.text = "he", .size = b(12)}, doc::Span{.text = "ll", .bold = true},
             doc::Span{.text = "o", .size = b(20)}};
  const PropPath size = PathCase::FontSize;
  // In the first row the base becomes 24, the first span 10, NaN skips the second, and 2e10 is
  // held at 1e9. In the second row the 1 falls on the span without a size and is ignored, so only
  // the base changes.
  run_cases({{"sizes per span", t, size, Value::Numbers{{24, 10, NaN, 2e10}},
              [](Element& e) {
                style(e).size = b(24);
                e.spans[0].size = b(10);
                e.spans[2].size = b(1e9);
              }},
             {"NaN leaves a span alone", t, size, Value::Numbers{{24, NaN, 1, NaN}},
              [](Element& e) { style(e).size = b(24); }}});
  // These lists fail for three reasons: three numbers where four are needed, NaN as the base size,
  // where it cannot mean "leave alone", and infinity in a span.
  const struct {
    std::vector<double> list;
    const char* message;
  } refused[] = {
      {{24, 10, 1}, "Set font size takes a different kind of value"},
      {{NaN, 10, 1, 1}, "size must be a finite number in range, not NaN"},
      {{24, 10, 1, INF}, "size must be a finite number in range, not inf"},  // the last span
  };
  for (const auto& c : refused) {
    Page p(one(t));
    auto [r, after] = p.write(Id{1}, size, Value::Numbers{c.list});
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
    // In the last list 24 and 10 are good and come before the bad entry. A write that stored
    // numbers as it checked them would leave them behind and fail here.
    EXPECT_TRUE(session::same_content(after, t.shallow_clone()));
  }
}

TEST(Write, PaintsStrokesAndEffects) {
  // Has no fill layer, yet fill 0 can be written: the text's implied fill turns into a real layer
  // holding the new color.
  Element t = text("x");
  Element glass_fill(Id{1}, ElementKind::Rect{});
  glass_fill.fills.push_back(doc::FillLayer{.paint = doc::Paint::Glass{}});
  doc::Paint::Linear lin;
  // None of the three stops has a position. Moving the middle one to 0.2 must also write 0 and 1
  // to the outer ones.
  lin.stops = {doc::Stop{doc::ColorSpec::Hex{}}, doc::Stop{doc::ColorSpec::Hex{}}, doc::Stop{doc::ColorSpec::Hex{}}};
  Element graded(Id{1}, ElementKind::Rect{});
  graded.fills.push_back(doc::FillLayer{.paint = lin});
  Element image(Id{1}, ElementKind::Rect{});
  // The opacity and its token are separate fields here, so setting opacity 1 has to clear both.
  doc::ImageFill img{.src = "a.png", .opacity = 0.5, .opacity_token = "o.img"};
  image.fills.push_back(doc::FillLayer{.paint = doc::Paint::Image{img}});
  Element stroked(Id{1}, ElementKind::Rect{});
  doc::StrokeLayer s{.paint = doc::Paint::Solid{}};
  // Three sides are 2 and the left one, last in the list, is 5. Writing 2 to it makes the four
  // equal, and the width must become uniform.
  s.width = doc::StrokeWidth::PerSide{{b(2), b(2), b(2), b(5)}};
  stroked.strokes = {s};
  Element blurred(Id{1}, ElementKind::Rect{});
  // This kind of blur holds only its radius. Visible true fits it as it is, but half opacity needs
  // effect parameters, so the effect turns into a layer blur with the same radius of 6.
  blurred.effects = {doc::Effect::ElementBlur{6}};
  const auto solid = [](doc::Color c) { return doc::Paint::Solid{doc::ColorSpec::Hex{c}, std::nullopt}; };

  run_cases({
      {"the implied text fill becomes a layer", t, PropPath::fill(0, PaintField::of(PaintCode::Color)),
       Value::Color{doc::Color{255, 0, 0, 255}},
       [&](Element& e) {
         e.fills.push_back(doc::FillLayer{.id = Id{0xF2}, .paint = solid(doc::Color{255, 0, 0, 255})});
       }},
      {"moving a stop places the others", graded, PropPath::fill(0, PaintField::stop(1, 2)), Value::Number{0.2},
       [](Element& e) {
         auto& st = e.fills[0].paint.get_if<doc::Paint::Linear>()->stops;
         st[0].pos = 0.0;
         st[1].pos = 0.2;
         st[2].pos = 1.0;
       }},
      {"image opacity 1", image, PropPath::fill(0, PaintField::of(PaintCode::Opacity)), Value::Number{1},
       [](Element& e) {
         auto& f = e.fills[0].paint.get_if<doc::Paint::Image>()->fill;
         f.opacity.reset();
         f.opacity_token.reset();
       }},
      {"glass opacity without a tint makes a white one", glass_fill,
       PropPath::effect({1, 0}, EffectField::of(EffectCode::Opacity)), Value::Number{0.5},
       [](Element& e) { e.fills[0].paint = doc::Paint::Glass{{doc::RawArg{"tint(#FFFFFF,o(0.5))"}}}; }},
      {"the last side collapses into a uniform width", stroked, PropPath::stroke(0, StrokeField::side_width(Side::Left)),
       Value::Number{2}, [](Element& e) { e.strokes[0].width = doc::StrokeWidth::Uniform{b(2)}; }},
      {"dash of zeros", stroked, PropPath::stroke(0, StrokeField::of(StrokeCode::Dash)), Value::Numbers{{0, 0}},
       [](Element&) {}},
      {"dash cap word", stroked, PropPath::stroke(0, StrokeField::of(StrokeCode::DashCap)), Value::Text{"r"},
       [](Element& e) { e.strokes[0].dashcap = "r"; }},
      {"round join on an unset join", stroked, PropPath::stroke(0, StrokeField::of(StrokeCode::Join)),
       Value{StrokeJoinChoice::Round}, [](Element&) {}},
      {"position inside", stroked, PropPath::stroke(0, StrokeField::of(StrokeCode::Position)),
       Value{StrokePosChoice::Inside}, [](Element& e) { e.strokes[0].pos = doc::StrokePos::Inside; }},
      {"a visible element blur stays", blurred, PropPath::effect({0, 0}, EffectField::of(EffectCode::Visible)),
       Value::Flag{true}, [](Element&) {}},
      {"an element blur at half opacity becomes a layer blur", blurred,
       PropPath::effect({0, 0}, EffectField::of(EffectCode::Opacity)), Value::Number{0.5},
       [](Element& e) {
         doc::EffectParams p;
         p.opacity = b(0.5);
         e.effects[0] = doc::Effect::LayerBlur{6.0, p};
       }},
  });

  // NaN in a dash list is a bad number, unlike in a font size list. The cap is refused as a wrong
  // kind although it is text: "r" and "sq" are accepted in this file, "round" is not.
  const struct {
    Element e;
    PropPath path;
    Value value;
    const char* message;
  } refused[] = {
      {stroked, PropPath::stroke(0, StrokeField::of(StrokeCode::Dash)), Value::Numbers{{4, NaN}},
       "dash must be a finite number in range, not NaN"},
      {stroked, PropPath::stroke(0, StrokeField::of(StrokeCode::DashCap)), Value::Text{"round"},
       "Edit stroke takes a different kind of value"},
  };
  for (const auto& c : refused) {
    Page p(one(c.e));
    auto [r, after] = p.write(Id{1}, c.path, c.value);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_TRUE(session::same_content(after, c.e.shallow_clone()));
  }
  // Angle is not applicable on a radial gradient, and refused by the paint write itself.
  doc::Paint radial = doc::Paint::Radial{};
  // The paint write is called directly with locals, without a page that would first find the path
  // not applicable. The path passed along supplies the label at the start of the error message.
  bool off = false;
  std::optional<doc::BlendMode> blend;
  auto r = write_paint(PropPath::fill(0, PaintField::of(PaintCode::Angle)), off, blend, radial,
                       PaintField::of(PaintCode::Angle), Value::Number{10});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "Edit fill takes a different kind of value");
}

// Gives each paint a region of its own with a single fill layer, and numbers the regions from 1
// because the counter goes up before it is used.
doc::VectorNetwork regions(std::vector<doc::Paint> paints) {
  doc::VectorNetwork net;
  uint32_t n = 0;
  for (auto& p : paints) net.region_fills.push_back({++n, {doc::FillLayer{.paint = std::move(p)}}});
  return net;
}

TEST(Write, RegionFillsAreAllOrNothing) {
  const doc::Paint red = doc::Paint::Solid{doc::ColorSpec::Hex{doc::Color{255, 0, 0, 255}}, std::nullopt};
  // The third region starts with a default paint, so the write has to bring unlike fills to one
  // color.
  Element v(Id{1}, ElementKind::Vector{regions({red, red, doc::Paint::Solid{}})});
  Page p(one(v));
  const PropPath color = PropPath::region_fill(Regions{Regions::All{}}, 0, PaintField::of(PaintCode::Color));
  ASSERT_TRUE(p.apply(Id{1}, color, Value::Color{doc::Color{1, 2, 3, 255}}).value());
  EXPECT_EQ(read_applied(color, p.here(Id{1})), Read::of(Value::Color{doc::Color{1, 2, 3, 255}}));

  // The glass takes a bevel of 5; the halftone has no fifth shape: nothing is written.
  doc::Paint halftone = doc::Paint::Shader{doc::ShaderPaint{"halftone", {}, {}, {}}};
  Element mixed(Id{1}, ElementKind::Vector{regions({doc::Paint::Glass{}, halftone})});
  Page q(one(mixed));
  // The same parameter number means something different for each paint. The glass region comes
  // first and would accept the 5, so a write that stored regions one by one would already have
  // changed it when the halftone refuses.
  auto [r, after] = q.write(Id{1}, PropPath::region_fill(Regions{Regions::All{}}, 0, PaintField::param(2)),
                            Value::Number{5});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "Shape must be a finite number in range, not 5");
  EXPECT_TRUE(session::same_content(after, mixed.shallow_clone()));
}

// A value of the wrong kind is refused with the path's label, for every path, and changes
// nothing.
TEST(Write, WrongKindsAreRefusedAndChangeNothing) {
  // Has a fill, a stroke and a shadow so that the paths below apply. On an element without them a
  // write could end as not applicable and never reach the check of the value's kind.
  Element r(Id{1}, ElementKind::Rect{});
  r.fills.push_back(doc::FillLayer{.paint = doc::Paint::Solid{}});
  r.strokes.push_back(doc::StrokeLayer{.paint = doc::Paint::Solid{}});
  r.effects.push_back(doc::Effect::Shadow{});
  Element al(Id{1}, ElementKind::AutoLayout{});
  Element c(Id{1}, ElementKind::Circle{});
  Element t = text("x");
  // The text "3" makes sure that digits in a string are not taken for a number.
  const Value number = Value::Number{3}, flag = Value::Flag{true}, words = Value::Text{"3"},
              color = Value::Color{}, list = Value::Numbers{{1}}, axis = Value{Axis::Vertical};
  const struct {
    Element e;
    PropPath path;
    // Looks are not enough for a match: Resize::Fixed is refused where a Sizing is due, and
    // Sizing::Hug the other way round. A font family of blanks is in the list as well, since
    // nothing is left after trimming. None is wrong only for some paths; elsewhere it clears the
    // property.
    std::vector<Value> wrong;
  } cases[] = {
      {r, PathCase::X, {flag, number}},
      {r, PathCase::Rotation, {number}},
      {r, PathCase::FlipH, {number, words}},
      {r, PathCase::SkewX, {flag, color, Value{}}},
      {r, PathCase::Opacity, {words, flag, Value{}, list}},
      {r, PathCase::Blend, {number, flag}},
      {r, PathCase::Hidden, {number, Value{}}},
      {r, PathCase::Radius, {color, Value{}}},
      {r, PathCase::SizingW, {number, words, Value{Resize::Fixed}}},
      {c, PathCase::ArcSweep, {flag}},
      {c, PathCase::CapEnd, {number, words}},
      {al, PathCase::Direction, {number, Value{AlignChoice::Start}}},
      {al, PathCase::AlignX, {axis, number}},
      {al, PathCase::Gap, {Value{}, words}},
      {al, PropPath::pad(Side::Top), {flag}},
      {t, PathCase::FontFamily, {number, Value::Text{"   "}}},
      {t, PathCase::FontWeight, {words, Value{}}},
      {t, PathCase::FontSize, {words, Value{}}},
      {t, PathCase::Italic, {number}},
      {t, PathCase::LineHeight, {words, flag}},
      {t, PathCase::TextAlign, {Value{VAlignChoice::Top}, number}},
      {t, PathCase::Case, {words}},
      {t, PathCase::TextResize, {Value{Sizing::Hug}}},
      {t, PathCase::MaxLines, {words}},
      {t, PathCase::Typography, {words, number}},
      {r, PropPath::fill(0, PaintField::of(PaintCode::Color)), {number, words}},
      {r, PropPath::fill(0, PaintField::of(PaintCode::Opacity)), {color, Value{}}},
      {r, PropPath::fill(0, PaintField::of(PaintCode::Visible)), {number}},
      {r, PropPath::stroke(0, StrokeField::of(StrokeCode::Width)), {color}},
      {r, PropPath::stroke(0, StrokeField::of(StrokeCode::Position)), {number}},
      {r, PropPath::effect({0, 0}, EffectField::of(EffectCode::Color)), {number, words}},
      {r, PropPath::effect({0, 0}, EffectField::of(EffectCode::X)), {color}},
      {r, PropPath::effect({0, 0}, EffectField::of(EffectCode::Behind)), {number}},
  };
  for (const auto& k : cases) {
    // One page serves the whole list of wrong values, which works because a refused write leaves
    // it as it was.
    Page p(one(k.e));
    for (const Value& v : k.wrong) {
      SCOPED_TRACE(std::string(label(k.path)) + " tag " + std::to_string(v.tag()));
      auto [res, after] = p.write(Id{1}, k.path, v);
      ASSERT_FALSE(res.has_value());
      EXPECT_EQ(res.error().message(), std::string(label(k.path)) + " takes a different kind of value");
      EXPECT_TRUE(session::same_content(after, k.e.shallow_clone()));
    }
  }
}

// Writing a value and reading it back gives the value after the number check and the path's own
// normal form; a default written after a change gives the element it was before.
TEST(Write, ReadBackAndDefaults) {
  Element r(Id{1}, ElementKind::Rect{});
  Element c(Id{1}, ElementKind::Circle{});
  Element t = text("x", 16);
  Element al(Id{1}, ElementKind::AutoLayout{});
  const struct {
    Element e;
    PropPath path;
    // Written as is, often out of range or with too many decimals, to set off the path's own
    // correction.
    double value;
    // What the correction leaves: opacity 0.123456 becomes 0.1235, arc start 400 wraps to 40, skew
    // -120 stops at -89, and font size 0 is raised to 0.0001. A bottom padding of -5 becomes 0,
    // while a negative gap is kept.
    double read_back;
    std::optional<Value> fallback;  // the default, when it differs from none
  } cases[] = {
      {r, PathCase::Opacity, 0.123456, 0.1235, Value::Number{1}},
      {r, PathCase::SkewY, -120, -89, Value::Number{0}},
      {r, PathCase::Radius, 7.77777, 7.7778, Value::Number{0}},
      {r, PropPath::corner(Corner::TopRight), 3, 3, Value::Number{0}},
      {r, PathCase::Smoothing, 0.5, 0.5, Value::Number{0}},
      {c, PathCase::ArcStart, 400, 40, Value::Number{0}},
      {c, PathCase::ArcSweep, 150, 100, std::nullopt},
      {c, PathCase::ArcSweep, 25, 25, Value::Number{100}},
      {c, PathCase::ArcRatio, 0.99999, 0.9999, Value::Number{0}},
      {al, PathCase::Gap, -3.33333, -3.3333, Value::Number{0}},
      {al, PathCase::CrossGap, 6, 6, std::nullopt},
      {al, PropPath::pad(Side::Bottom), -5, 0, std::nullopt},
      {al, PathCase::MaxW, 300, 300, Value{}},
      {t, PathCase::FontWeight, 450.5, 451, std::nullopt},
      {t, PathCase::FontSize, 0, 0.0001, std::nullopt},
      {t, PathCase::LineHeight, 1.23456789, 1.2346, std::nullopt},
      {t, PathCase::LetterSpacing, -0.5, -0.5, Value::Number{0}},
      {t, PathCase::ParagraphIndent, 12, 12, Value::Number{0}},
      {t, PathCase::MaxLines, 2.5, 3, Value{}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(label(k.path)) + " " + std::to_string(k.value));
    Page p(one(k.e));
    // Taken before the first write, so that the page can be compared as text once the default has
    // been written.
    const std::string before = doc::bl::print(p.doc);
    ASSERT_TRUE(p.apply(Id{1}, k.path, Value::Number{k.value}).value());
    EXPECT_EQ(read_applied(k.path, p.here(Id{1})), Read::of(Value::Number{k.read_back}));
    // An empty fallback ends the case after the read back. It is not the same as Value{}, which is
    // a real write of none, used for the maximum width and the maximum lines.
    if (!k.fallback) continue;
    ASSERT_TRUE(p.apply(Id{1}, k.path, *k.fallback).value());
    Page fresh(one(k.e));
    EXPECT_TRUE(session::same_content(p.element(Id{1}), fresh.element(Id{1})));
    // The element and the printed text must both match the start, so a leftover default that would
    // show up in the file is caught too.
    EXPECT_EQ(doc::bl::print(p.doc), before);
  }
}

// Values survive the file format: write, print, read the page again, read the property.
TEST(Write, ValuesSurviveThePrintedPage) {
  // The size is needed by the line height row: 5 is above 3, so it is stored as 5 * 16 = 80 pixels
  // and must be divided by the size again on reading.
  Element t = text("x", 16);
  Element r(Id{1}, ElementKind::Rect{});
  r.fills.push_back(doc::FillLayer{.paint = doc::Paint::Glass{}});
  r.strokes.push_back(doc::StrokeLayer{.paint = doc::Paint::Solid{}});
  // A family name of three million characters takes the printer and parser through a very long
  // string. The other two names hold quotes, commas, parentheses, a backslash and a line break,
  // which need escaping.
  const std::string huge(3'000'000, 'W');
  const struct {
    Element e;
    PropPath path;
    // Must already be in normal form, since the read back is compared with this very value. A
    // number with more than four decimals would fail here without any fault in the file format.
    Value value;
  } cases[] = {
      {t, PathCase::FontFamily, Value::Text{"Inter \"Display\", (Bold)"}},
      {t, PathCase::FontFamily, Value::Text{"Line\nbreak, \\ back"}},
      {t, PathCase::FontFamily, Value::Text{huge}},
      {t, PathCase::FontSize, Value::Number{13.5}},
      {t, PathCase::LineHeight, Value::Number{5}},
      {t, PathCase::LetterSpacing, Value::Number{1.25}},
      {t, PathCase::TextAlign, Value{TextAlignChoice::Justify}},
      {t, PathCase::Case, Value{CaseChoice::Title}},
      {r, PathCase::Opacity, Value::Number{0.25}},
      {r, PathCase::Blend, Value{doc::BlendMode::ColorDodge}},
      {r, PathCase::FlipV, Value::Flag{true}},
      {r, PathCase::SkewX, Value::Number{-12.5}},
      {r, PropPath::corner(Corner::BottomLeft), Value::Number{9}},
      {r, PropPath::effect({1, 0}, EffectField::param(7)), Value::Number{90}},
      {r, PropPath::effect({1, 0}, EffectField::of(EffectCode::Color)), Value::Color{doc::Color{1, 2, 3, 255}}},
      {r, PropPath::stroke(0, StrokeField::of(StrokeCode::Dash)), Value::Numbers{{4, 2.5}}},
      {r, PropPath::stroke(0, StrokeField::of(StrokeCode::DashCap)), Value::Text{"sq"}},
      {r, PropPath::stroke(0, StrokeField::of(StrokeCode::Miter)), Value::Number{7}},
  };
  for (const auto& k : cases) {
    // Names the value by its tag, which also keeps the huge string out of the failure message.
    SCOPED_TRACE(std::string(label(k.path)) + " tag " + std::to_string(k.value.tag()));
    Page p(one(k.e));
    ASSERT_TRUE(p.apply(Id{1}, k.path, k.value).value());
    auto again = doc::bl::parse(doc::bl::print(p.doc));
    ASSERT_TRUE(again.has_value());
    Page q(std::move(*again));
    // Reads from the second page only, so the value must have come through the text and not from
    // the element in memory.
    EXPECT_EQ(read_applied(k.path, q.here(Id{1})), Read::of(k.value));
  }
}

}  // namespace
}  // namespace pelm::editor::props
