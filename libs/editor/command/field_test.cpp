/*
 * Builds commands with field_command_for from typed texts over a small page of six elements and
 * checks the values, the kind of command or the refusal message. A fixture supplies the page and a
 * few tokens; two table tests walk rows of ids, path and text, and two further tests look at font
 * sizes per span and at lone token references. Building a command leaves the page alone, so the
 * rows of a table share one session and may stand in any order. Where a command is run, the test
 * undoes it and compares the printed page with the one before.
 */
#include "editor/command/field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/command/set_props.h"
#include "editor/command/testing/fixture.h"
#include "editor/session/design_systems.h"

namespace pelm::editor::command {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using props::PathCase;
using props::PropPath;
using props::Value;
using testing::Fixture;

// One token of each kind the rows need: a colour, which number fields refuse, a plain number, and
// a percentage. The percentage is held as 0.5 and shown as 50 in the opacity field, so
// "$opacity.half + 10" is 60 there and 0.6 when stored.
constexpr const char* DEFAULT_DS = R"(ds:v1
brand: #FF000080
spacing.md: 16
opacity.half: 50%
)";

// Both sides are Fixed so that relative edits have a number to start from.
Element rect(uint64_t id, double w, double h) {
  Element e(Id{id}, ElementKind::Rect{});
  e.size = doc::Size{doc::Dim::Fixed{w}, doc::Dim::Fixed{h}, std::nullopt};
  return e;
}

doc::Bound<double> b(double v) { return doc::Bound<double>{v}; }

// 1 and 2: 100 wide; 1 with corner radii 2, 4, 6, 8 and a stroke of side widths 1, 2, 3, 4.
// 3: 120 wide. 4: text of size 16 with spans of sizes 12 and 20 and a span without a size.
// 5: text of size 12 without spans. 6: circle.
doc::Document sample() {
  doc::Document page;
  Element one = rect(1, 100, 50);
  // Four different radii make the uniform radius read as mixed, which is what sends "+2" and "50%"
  // through the part-by-part split.
  one.radius = doc::CornerRadius{doc::Radii::PerCorner{{b(2), b(4), b(6), b(8)}}, std::nullopt};
  doc::StrokeLayer stroke;
  stroke.paint = doc::Paint::Solid{doc::ColorSpec::Hex{doc::Color{0, 0, 0, 255}}, std::nullopt};
  // The first side is 1 on purpose: "-1" takes it exactly to 0 while the others become 1, 2 and 3.
  stroke.width = doc::StrokeWidth::PerSide{{b(1), b(2), b(3), b(4)}};
  one.strokes.push_back(std::move(stroke));
  page.roots.push_back(std::move(one));
  page.roots.push_back(rect(2, 100, 50));
  page.roots.push_back(rect(3, 120, 50));
  Element text(Id{4}, ElementKind::Text{doc::TextStyle{.content = "abcdef", .size = b(16)}});
  // The last span has no size, to get the NaN entry in a split font size, and is bold, to make the
  // text's weight mixed.
  text.spans = {doc::Span{.text = "ab", .size = b(12)}, doc::Span{.text = "cd", .size = b(20)},
                doc::Span{.text = "ef", .bold = true}};
  page.roots.push_back(std::move(text));
  page.roots.push_back(
      Element(Id{5}, ElementKind::Text{doc::TextStyle{.content = "small", .size = b(12)}}));
  page.roots.push_back(Element(Id{6}, ElementKind::Circle{}));
  return page;
}

// The tokens are registered under the name "default", on top of the sample page; each test builds
// its own copy, so a command run in one test cannot reach another.
struct Fields : Fixture {
  Fields() : Fixture(sample()) {
    auto ds = s.design_systems.with_files({{"default", std::string(DEFAULT_DS)}});
    if (ds) s.design_systems = std::move(*ds);
  }
};

// The index follows the order in which the split walks the corners, 0 to 3, so expected triples
// can be listed in that order.
PropPath corner(int c) { return PropPath::corner(static_cast<props::Corner>(c)); }
PropPath side_width(int side) {
  return PropPath::stroke(0, props::StrokeField::side_width(static_cast<props::Side>(side)));
}

TEST(FieldCommand, TextsBecomeOneValuePerTarget) {
  Fields f;
  // Taken before the first row and compared after the last, to show that reading values and
  // building commands changes neither the page nor the edit counter.
  const std::string before = f.print();
  const uint64_t generation = f.s.edit_generation;
  const PropPath W{PathCase::W};
  // The expected values are the stored ones, after unit conversion, clamping and rounding. For
  // "24px" as the line height of a text of size 16, one px counts as 100 / 16 = 6.25, so the
  // field's number is 150 and 1.5 is stored.
  const struct {
    std::vector<uint64_t> ids;
    PropPath path;
    const char* text;
    std::vector<Triple> want;
  } cases[] = {
      // Minus: a sign when all targets agree (and the width's range clamps it), else relative.
      {{1, 2}, W, "-5", {{Id{1}, W, Value::Number{0}}, {Id{2}, W, Value::Number{0}}}},
      {{1, 3}, W, "-5", {{Id{1}, W, Value::Number{95}}, {Id{3}, W, Value::Number{115}}}},
      {{1, 3}, W, "- 5 + 1", {{Id{1}, W, Value::Number{0}}, {Id{3}, W, Value::Number{0}}}},
      {{1, 3}, W, "+10", {{Id{1}, W, Value::Number{110}}, {Id{3}, W, Value::Number{130}}}},
      {{1, 3}, W, "50%", {{Id{1}, W, Value::Number{50}}, {Id{3}, W, Value::Number{60}}}},
      {{1, 3}, W, "*1,5", {{Id{1}, W, Value::Number{150}}, {Id{3}, W, Value::Number{180}}}},
      {{1}, W, "(12 + 4) * 2px", {{Id{1}, W, Value::Number{32}}}},
      {{1}, W, "10.123456", {{Id{1}, W, Value::Number{10.1235}}}},
      {{1}, W, "$spacing.md * 2", {{Id{1}, W, Value::Number{32}}}},
      // A field that takes no tokens stores a token's number.
      {{1}, PathCase::X, "$spacing.md", {{Id{1}, PathCase::X, Value::Number{16}}}},
      {{1}, PathCase::Rotation, "45°", {{Id{1}, PathCase::Rotation, Value::Number{45}}}},
      {{1}, PathCase::Rotation, "-30", {{Id{1}, PathCase::Rotation, Value::Number{330}}}},
      {{1}, PathCase::Rotation, "720", {{Id{1}, PathCase::Rotation, Value::Number{0}}}},
      // Percent paths are typed ×100, except the arc sweep.
      {{1}, PathCase::Opacity, "50", {{Id{1}, PathCase::Opacity, Value::Number{0.5}}}},
      {{1}, PathCase::Opacity, "50%", {{Id{1}, PathCase::Opacity, Value::Number{0.5}}}},
      {{1}, PathCase::Opacity, "$opacity.half + 10", {{Id{1}, PathCase::Opacity, Value::Number{0.6}}}},
      {{1}, PathCase::Opacity, "*2", {{Id{1}, PathCase::Opacity, Value::Number{1}}}},
      {{6}, PathCase::ArcSweep, "50", {{Id{6}, PathCase::ArcSweep, Value::Number{50}}}},
      {{6}, PathCase::ArcRatio, "25%", {{Id{6}, PathCase::ArcRatio, Value::Number{0.25}}}},
      // Line height: px against the text's size, em as a multiple.
      {{4}, PathCase::LineHeight, "24px", {{Id{4}, PathCase::LineHeight, Value::Number{1.5}}}},
      {{4}, PathCase::LineHeight, "1.5em", {{Id{4}, PathCase::LineHeight, Value::Number{1.5}}}},
      {{4}, PathCase::LineHeight, "120", {{Id{4}, PathCase::LineHeight, Value::Number{1.2}}}},
      // Letter spacing: em and % of the text's own size.
      {{5}, PathCase::LetterSpacing, "2em", {{Id{5}, PathCase::LetterSpacing, Value::Number{24}}}},
      {{4}, PathCase::LetterSpacing, "0.1em", {{Id{4}, PathCase::LetterSpacing, Value::Number{1.6}}}},
      {{5}, PathCase::LetterSpacing, "50%", {{Id{5}, PathCase::LetterSpacing, Value::Number{6}}}},
      // Own-mixed compound properties: an absolute value goes through the uniform path, a
      // relative one is set part by part.
      {{1}, PathCase::Radius, "8", {{Id{1}, PathCase::Radius, Value::Number{8}}}},
      {{1},
       PathCase::Radius,
       "+2",
       {{Id{1}, corner(0), Value::Number{4}},
        {Id{1}, corner(1), Value::Number{6}},
        {Id{1}, corner(2), Value::Number{8}},
        {Id{1}, corner(3), Value::Number{10}}}},
      {{1},
       PathCase::Radius,
       "50%",
       {{Id{1}, corner(0), Value::Number{1}},
        {Id{1}, corner(1), Value::Number{2}},
        {Id{1}, corner(2), Value::Number{3}},
        {Id{1}, corner(3), Value::Number{4}}}},
      {{1},
       PropPath::stroke(0, props::StrokeField::of(props::StrokeCode::Width)),
       "-1",
       {{Id{1}, side_width(0), Value::Number{0}},
        {Id{1}, side_width(1), Value::Number{1}},
        {Id{1}, side_width(2), Value::Number{2}},
        {Id{1}, side_width(3), Value::Number{3}}}},
      // Targets the property does not reach are left out; none left gives no triples.
      {{2, 4}, PathCase::FontWeight, "700", {{Id{4}, PathCase::FontWeight, Value::Number{700}}}},
      {{1, 2}, PathCase::Gap, "8", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Id> ids;
    for (uint64_t id : c.ids) ids.push_back(Id{id});
    auto r = field_command_for(f.s, ids, c.path, c.text);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // A null pointer here means that another kind of command came back, such as ApplyToken for a
    // lone token.
    const auto* props = std::get_if<SetProps>(&r->v);
    ASSERT_NE(props, nullptr);
    // Compares whole lists, so a missing, extra or reordered triple fails as well as a wrong
    // number.
    EXPECT_EQ(props->triples, c.want);
  }
  EXPECT_EQ(f.print(), before);
  EXPECT_EQ(f.s.edit_generation, generation);
}

// Each row is stopped at some stage: parsing, the check that the path is numeric, the lookup of
// the elements, or evaluation against one of them. The whole command is refused even when just one
// of several ids is at fault, as with the unknown id 0xFF next to element 1.
TEST(FieldCommand, Refusals) {
  Fields f;
  const struct {
    std::vector<uint64_t> ids;
    PropPath path;
    const char* text;
    const char* message;
  } cases[] = {
      {{1}, PathCase::W, "", "nothing to evaluate"},
      {{1}, PathCase::W, "  ", "nothing to evaluate"},
      {{1}, PathCase::W, "1 +", "expected a number at 3"},
      {{1}, PathCase::X, "50%", "this field does not take %"},
      {{1}, PathCase::W, "2em", "this field does not take em"},
      {{1}, PathCase::W, "45°", "this field does not take °"},
      {{1}, PathCase::Rotation, "10px", "this field does not take px"},
      {{1}, PathCase::Opacity, "1em", "this field does not take em"},
      {{5}, PathCase::FontWeight, "50%", "this field does not take %"},
      // A bold span makes the weight mixed: a relative weight cannot be split over the spans.
      {{4}, PathCase::FontWeight, "+100", "no current value to apply this to"},
      {{4}, PathCase::LineHeight, "+5", "no current value to apply this to"},
      {{1}, PathCase::W, "/0", "division by zero"},
      {{1}, PathCase::W, "1e308 * 10", "the result is not a finite number"},
      {{1}, PathCase::X, "$nope", "unknown token $nope"},
      {{1}, PathCase::W, "$brand + 1", "$brand is a non-number token, not a number"},
      {{1}, PathCase::FontFamily, "12", "Set font takes a different kind of value"},
      {{1}, PathCase::Blend, "1", "Set blend mode takes a different kind of value"},
      {{1, 0xFF}, PathCase::W, "10", "no element 00000000000000ff"},
      {{2, 1}, PathCase::W, "1 / ($spacing.md - 16)", "division by zero"},
  };
  const std::string before = f.print();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Id> ids;
    for (uint64_t id : c.ids) ids.push_back(Id{id});
    auto r = field_command_for(f.s, ids, c.path, c.text);
    // Must stop the test, not just record a failure, because error() may not be called on a result
    // that holds a value.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_EQ(f.print(), before);
}

TEST(FieldCommand, FontSizeSplitsOverTheSpans) {
  Fields f;
  const Id ids[] = {Id{4}};
  // One triple carries the whole list: the text's size first, then one entry per span in order.
  // "*2" turns 16, 12 and 20 into 32, 24 and 40, and the span without a size gets NaN to keep its
  // place.
  auto r = field_command_for(f.s, ids, PathCase::FontSize, "*2");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // These references point into r, so they must not be read once r is assigned again further down.
  const auto& triples = std::get<SetProps>(r->v).triples;
  ASSERT_EQ(triples.size(), 1u);
  const auto& [id, path, value] = triples[0];
  EXPECT_EQ(id, Id{4});
  EXPECT_EQ(path, PropPath{PathCase::FontSize});
  const auto& sizes = std::get<Value::Numbers>(value.v).value;
  ASSERT_EQ(sizes.size(), 4u);
  EXPECT_EQ(sizes[0], 32);
  EXPECT_EQ(sizes[1], 24);
  EXPECT_EQ(sizes[2], 40);
  // NaN is unequal to itself, so an equality check could not confirm this entry.
  EXPECT_TRUE(std::isnan(sizes[3]));

  // An absolute size is one number for the whole text; the command then runs.
  r = field_command_for(f.s, ids, PathCase::FontSize, "18");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::get<SetProps>(r->v).triples,
            (std::vector<Triple>{{Id{4}, PathCase::FontSize, Value::Number{18}}}));
  // The split list runs as a command and undoes to the same page.
  const std::string before = f.print();
  // Relative again, so the list form is what gets run: 20, 16, 24 and NaN.
  r = field_command_for(f.s, ids, PathCase::FontSize, "+4");
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(f.run(*r).has_value());
  // Without this check the comparison after the undo would also pass if the command had done
  // nothing.
  EXPECT_NE(f.print(), before);
  ASSERT_TRUE(f.s.undo().has_value());
  EXPECT_EQ(f.print(), before);
}

// A lone token on a path with a token type is returned before any element is read, so the ids are
// passed on as given and the name is not looked up.
TEST(FieldCommand, TokenFieldsGiveApplyToken) {
  Fields f;
  const Id ids[] = {Id{1}, Id{2}};
  const PropPath colour = PropPath::fill(0, props::PaintField::of(props::PaintCode::Color));
  // Spaces around the reference are dropped, and the stored name has no dollar sign.
  for (const char* text : {"$brand", "  $brand  "}) {
    auto r = field_command_for(f.s, ids, colour, text);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    const auto* apply = std::get_if<ApplyToken>(&r->v);
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->ids, (Ids{Id{1}, Id{2}}));
    EXPECT_EQ(apply->token, "brand");
    EXPECT_EQ(apply->path, colour);
  }
  // A token for a path without a number but with a token type binds it too.
  auto r = field_command_for(f.s, ids, PathCase::FontFamily, "$font.body");
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(std::holds_alternative<ApplyToken>(r->v));
}

}  // namespace
}  // namespace pelm::editor::command
