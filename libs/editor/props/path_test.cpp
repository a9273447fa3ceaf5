/*
 * Exercises property paths and the values written to them through tables of paths with expected
 * answers, plus single assertions for equality and range limits. The first table pins the label,
 * number flag, token type and display class; two more push values through `check_number`, one for
 * corrected numbers and one for refusals and clearing. The remaining tests build paths and values
 * from raw codes, once through the checked constructors and once by casting past the enums, to fix
 * where each list ends. The tests share no mutable state, so they can run in any order.
 */
#include "editor/props/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/props/check.h"

namespace pelm::editor::props {
namespace {

using doc::ds::TokenType;
using D = DisplayClass;
// Stands for "takes no token" in the metadata table, which keeps a row on one line.
constexpr auto NO = std::nullopt;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// One expectation: a path and the four answers the metadata functions must give for it. Plain
// cases convert from `PathCase` implicitly; cases with a payload need a named constructor.
struct Row {
  PropPath path;
  std::string_view label;
  bool numeric;
  std::optional<TokenType> token;
  DisplayClass display;
};

// Cases 0 to 56 have a row each, while the layered cases are sampled by field, because their
// metadata depends on the field and not on the case alone. A new case needs a row here, since
// nothing in the loop notices a missing one.
TEST(PropPath, EveryCaseHasItsLabelAndMetadata) {
  // Three parts of the same stop, told apart only by the second argument: colour takes a colour
  // token and is no number, opacity takes an opacity token, position is a number without a token.
  const PaintField stop_color = PaintField::stop(1, 0), stop_opacity = PaintField::stop(1, 1),
                   stop_pos = PaintField::stop(1, 2);
  // Rows that are not numeric expect `Pixels`, so that display class says nothing about whether a
  // path holds a number; ask `is_numeric` first.
  const Row rows[] = {
      {PathCase::X, "Set X", true, NO, D::Pixels},
      {PathCase::Y, "Set Y", true, NO, D::Pixels},
      {PathCase::W, "Set width", true, NO, D::Pixels},
      {PathCase::H, "Set height", true, NO, D::Pixels},
      {PathCase::Rotation, "Set rotation", true, NO, D::Degrees},
      {PathCase::FlipH, "Flip", false, NO, D::Pixels},
      {PathCase::FlipV, "Flip", false, NO, D::Pixels},
      {PathCase::SkewX, "Set skew", true, NO, D::Degrees},
      {PathCase::SkewY, "Set skew", true, NO, D::Degrees},
      {PathCase::Opacity, "Set opacity", true, TokenType::Opacity, D::Percent},
      {PathCase::Blend, "Set blend mode", false, NO, D::Pixels},
      {PathCase::Hidden, "Set visibility", false, NO, D::Pixels},
      {PathCase::Locked, "Set lock", false, NO, D::Pixels},
      {PathCase::Clip, "Set clip content", false, NO, D::Pixels},
      {PathCase::Isolate, "Set isolation", false, NO, D::Pixels},
      {PathCase::Constrain, "Set constrain proportions", false, NO, D::Pixels},
      {PathCase::Radius, "Set radius", true, TokenType::Radius, D::Pixels},
      {PropPath::corner(Corner::BottomLeft), "Set radius", true, TokenType::Radius, D::Pixels},
      {PathCase::Smoothing, "Set corner smoothing", true, NO, D::Percent},
      {PathCase::ArcStart, "Set arc", true, NO, D::Degrees},
      {PathCase::ArcSweep, "Set arc", true, NO, D::Percent},
      {PathCase::ArcRatio, "Set arc", true, NO, D::Percent},
      {PathCase::CapStart, "Set cap", false, NO, D::Pixels},
      {PathCase::CapEnd, "Set cap", false, NO, D::Pixels},
      {PathCase::SizingW, "Set sizing", false, NO, D::Pixels},
      {PathCase::SizingH, "Set sizing", false, NO, D::Pixels},
      {PathCase::MinW, "Set min / max", true, NO, D::Pixels},
      {PathCase::MaxW, "Set min / max", true, NO, D::Pixels},
      {PathCase::MinH, "Set min / max", true, NO, D::Pixels},
      {PathCase::MaxH, "Set min / max", true, NO, D::Pixels},
      {PathCase::Absolute, "Set absolute position", false, NO, D::Pixels},
      {PathCase::PinH, "Set constraints", false, NO, D::Pixels},
      {PathCase::PinV, "Set constraints", false, NO, D::Pixels},
      {PathCase::Direction, "Set direction", false, NO, D::Pixels},
      {PathCase::Wrap, "Set wrap", false, NO, D::Pixels},
      {PathCase::Gap, "Set gap", true, TokenType::Spacing, D::Pixels},
      {PathCase::CrossGap, "Set gap", true, TokenType::Spacing, D::Pixels},
      {PropPath::pad(Side::Left), "Set padding", true, TokenType::Spacing, D::Pixels},
      {PathCase::AlignX, "Set alignment", false, NO, D::Pixels},
      {PathCase::AlignY, "Set alignment", false, NO, D::Pixels},
      {PathCase::FontFamily, "Set font", false, TokenType::FontFamily, D::Pixels},
      {PathCase::FontWeight, "Set font weight", true, TokenType::FontWeight, D::Plain},
      {PathCase::FontSize, "Set font size", true, TokenType::FontSize, D::Pixels},
      {PathCase::Italic, "Set italic", false, NO, D::Pixels},
      {PathCase::Underline, "Set decoration", false, NO, D::Pixels},
      {PathCase::Strike, "Set decoration", false, NO, D::Pixels},
      {PathCase::LineHeight, "Set line height", true, TokenType::LineHeight, D::Percent},
      {PathCase::LetterSpacing, "Set letter spacing", true, TokenType::LetterSpacing, D::Pixels},
      {PathCase::ParagraphSpacing, "Set paragraph spacing", true, NO, D::Pixels},
      {PathCase::ParagraphIndent, "Set paragraph spacing", true, NO, D::Pixels},
      {PathCase::ListSpacing, "Set paragraph spacing", true, NO, D::Pixels},
      {PathCase::TextAlign, "Set text alignment", false, NO, D::Pixels},
      {PathCase::VerticalAlign, "Set text alignment", false, NO, D::Pixels},
      {PathCase::Case, "Set case", false, NO, D::Pixels},
      {PathCase::TextResize, "Set text resizing", false, NO, D::Pixels},
      {PathCase::MaxLines, "Set max lines", true, NO, D::Plain},
      {PathCase::Typography, "Set text style", false, TokenType::Typography, D::Pixels},
      // The layered cases, by field.
      {PropPath::fill(0, PaintField::of(PaintCode::Visible)), "Edit fill", false, NO, D::Pixels},
      {PropPath::fill(0, PaintField::of(PaintCode::Blend)), "Edit fill", false, NO, D::Pixels},
      {PropPath::fill(0, PaintField::of(PaintCode::Opacity)), "Edit fill", true, TokenType::Opacity,
       D::Percent},
      {PropPath::fill(0, PaintField::of(PaintCode::Color)), "Edit fill", false, TokenType::Color,
       D::Pixels},
      {PropPath::fill(0, PaintField::of(PaintCode::Angle)), "Edit fill", true, NO, D::Degrees},
      {PropPath::fill(0, stop_color), "Edit fill", false, TokenType::Color, D::Pixels},
      {PropPath::fill(0, stop_opacity), "Edit fill", true, TokenType::Opacity, D::Percent},
      {PropPath::fill(0, stop_pos), "Edit fill", true, NO, D::Percent},
      {PropPath::fill(0, PaintField::of(PaintCode::ImageMode)), "Edit fill", false, NO, D::Pixels},
      {PropPath::fill(0, PaintField::of(PaintCode::ImageScale)), "Edit fill", true, NO, D::Plain},
      {PropPath::fill(0, PaintField::param(3)), "Edit fill", true, NO, D::Plain},
      {PropPath::fill(0, PaintField::flag(3)), "Edit fill", false, NO, D::Pixels},
      {PropPath::stroke(1, StrokeField::of(StrokeCode::Width)), "Edit stroke", true,
       TokenType::StrokeWidth, D::Pixels},
      {PropPath::stroke(1, StrokeField::side_width(Side::Right)), "Edit stroke", true,
       TokenType::StrokeWidth, D::Pixels},
      {PropPath::stroke(1, StrokeField::of(StrokeCode::Position)), "Edit stroke", false, NO,
       D::Pixels},
      {PropPath::stroke(1, StrokeField::of(StrokeCode::Miter)), "Edit stroke", true, NO, D::Plain},
      {PropPath::stroke(1, StrokeField::of(StrokeCode::Dash)), "Edit stroke", false, NO, D::Pixels},
      {PropPath::stroke(1, StrokeField::paint(PaintField::of(PaintCode::Color))), "Edit stroke",
       false, TokenType::Color, D::Pixels},
      {PropPath::effect({0, 0}, EffectField::of(EffectCode::Color)), "Edit effect", false,
       TokenType::Color, D::Pixels},
      {PropPath::effect({0, 0}, EffectField::of(EffectCode::Opacity)), "Edit effect", true,
       TokenType::Opacity, D::Percent},
      {PropPath::effect({1, 2}, EffectField::of(EffectCode::Spread)), "Edit effect", true, NO,
       D::Pixels},
      {PropPath::effect({1, 2}, EffectField::param(1)), "Edit effect", true, NO, D::Plain},
      {PropPath::region_fill(Regions{Regions::One{2}}, 0, PaintField::of(PaintCode::Color)),
       "Edit fill", false, TokenType::Color, D::Pixels},
  };
  for (const Row& r : rows) {
    // Names the failing row by its case number, since the assertions below are shared. Fill rows
    // all print 57, so the expected values in the message have to tell those apart.
    SCOPED_TRACE(static_cast<int>(r.path.kind));
    EXPECT_EQ(label(r.path), r.label);
    EXPECT_EQ(is_numeric(r.path), r.numeric);
    EXPECT_EQ(token_type(r.path), r.token);
    EXPECT_EQ(display(r.path), r.display);
  }
}

// Equality has to ignore payload a code does not use, or two paths to the same property would
// compare unequal.
TEST(PropPath, EqualityComparesOnlyTheFieldsThatMatter) {
  // Opacity uses neither part nor index, so the stray 1 and 7 must not matter.
  EXPECT_EQ(PaintField(PaintCode::Opacity, 1, 7), PaintField::of(PaintCode::Opacity));
  // For a stop the index does count: the same part of stops 1 and 2 is two properties.
  EXPECT_NE(PaintField::stop(1, 1), PaintField::stop(2, 1));
  EXPECT_NE(PaintField::param(1), PaintField::param(2));
  EXPECT_EQ(EffectField(EffectCode::Blur, 5), EffectField::of(EffectCode::Blur));
  EXPECT_NE(EffectField::param(1), EffectField::param(2));
  EXPECT_NE(StrokeField::side_width(Side::Top), StrokeField::side_width(Side::Left));
  // Both carry the label "Edit fill" and the same field, yet they address different stacks, so
  // case and payload type must keep them apart.
  EXPECT_NE(PropPath::fill(0, PaintField::of(PaintCode::Color)),
            PropPath::region_fill(Regions{}, 0, PaintField::of(PaintCode::Color)));
  EXPECT_NE(PropPath::corner(Corner::TopLeft), PropPath::corner(Corner::TopRight));
  EXPECT_EQ(PropPath(PathCase::Gap), PropPath(PathCase::Gap));
}

TEST(PropPath, ToDisplay) {
  EXPECT_EQ(to_display(PathCase::Opacity, 0.5), 50);
  // Arc sweep is shown as a percentage but already stored on a 0 to 100 scale, so 50 stays 50. The
  // ratio below is stored as a fraction and is multiplied: 0.25 becomes 25.
  EXPECT_EQ(to_display(PathCase::ArcSweep, 50), 50);
  EXPECT_EQ(to_display(PathCase::ArcRatio, 0.25), 25);
  EXPECT_EQ(to_display(PathCase::Rotation, 90), 90);
  // The position of a stop is a fraction too, so the scaling has to look at the field inside the
  // payload and not just at the case.
  EXPECT_EQ(to_display(PropPath::fill(0, PaintField::stop(0, 2)), 0.3), 30);
}

// Numbers that are out of range but finite are corrected, not refused; each row gives the input
// and the exact number that comes back.
TEST(CheckNumber, EveryRule) {
  struct Case {
    PropPath path;
    double in;
    double out;
  };
  // Some rows combine two steps. A rotation of 359.99996 rounds to 360 and must then wrap to 0, so
  // wrapping before rounding alone would fail. Signed numbers keep four decimals, making -1.23456
  // into -1.2346, while a line height of 1.23456789 and a paint parameter of 1e300 pass unrounded.
  const Case cases[] = {
      {PathCase::X, 2e9, 1e9},  // Signed
      {PathCase::X, -1.23456, -1.2346},
      {PathCase::Gap, -5, -5},
      {PathCase::W, -3, 0},  // Length
      {PropPath::pad(Side::Bottom), -5, 0},
      {PathCase::Rotation, -90, 270},  // Angle
      {PathCase::Rotation, 720, 0},
      {PathCase::Rotation, 359.99996, 0},
      {PathCase::ArcStart, -90, 270},
      {PathCase::SkewX, 100, 89},  // Skew
      {PathCase::SkewY, -100, -89},
      {PathCase::Opacity, 1.5, 1},  // Unit
      {PathCase::Opacity, -0.00001, 0},
      {PathCase::ArcSweep, 150, 100},      // Sweep
      {PathCase::FontWeight, 450.5, 451},  // Weight
      {PathCase::FontWeight, 0, 1},
      {PathCase::FontWeight, 1200, 1000},
      {PathCase::LineHeight, 150, 100},  // Line height
      {PathCase::LineHeight, 1.23456789, 1.23456789},
      {PathCase::MaxLines, 2.5, 3},  // Count
      {PathCase::MaxLines, -1, 0},
      {PathCase::MaxLines, 1e12, 4294967295.0},
      {PropPath::fill(0, PaintField::of(PaintCode::ImageScale)), 0, 0.0001},  // Scale
      {PropPath::stroke(0, StrokeField::of(StrokeCode::Miter)), 0.5, 1},      // Miter
      {PropPath::fill(0, PaintField::param(0)), 1e300, 1e300},                // Any finite
      {PropPath::effect({}, EffectField::param(0)), -1e300, -1e300},
      {PathCase::Hidden, -7, 0},  // choices clamp as a length
      {PropPath::stroke(0, StrokeField::of(StrokeCode::Position)), 12.34567, 12.3457},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(label(c.path)) + " " + std::to_string(c.in));
    // The result has two layers: the outer one says whether the value was accepted, the inner one
    // whether there is a number or the property is being cleared.
    auto r = check_number(c.path, Value::Number{c.in});
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // The inner layer must be checked before the double dereference below, which is undefined on
    // an empty optional.
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ(**r, c.out);
    // Negative zero equals zero, so the comparison above cannot see it. An opacity of -0.00001
    // rounds to zero from below and would keep its sign without a correction.
    EXPECT_FALSE(std::signbit(**r) && **r == 0);
  }
}

// Covers the two outcomes that give no number: an error whose text starts with the label of the
// path, and an accepted `None` that clears the property.
TEST(CheckNumber, RefusalsAndClearing) {
  struct Case {
    PropPath path;
    Value value;
    std::string message;  // empty: succeeds with no number
  };
  // Clearing is decided per path: `None` is accepted for a minimum width but refused for a width
  // or a gap. A number is refused for colours and paint flags, although the table above shows
  // `Hidden` taking one, so `is_numeric` does not predict a refusal.
  const Case cases[] = {
      {PathCase::Opacity, Value::Number{NaN},
       "Set opacity must be a finite number in range, not NaN"},
      {PathCase::X, Value::Number{INF}, "Set X must be a finite number in range, not inf"},
      {PathCase::Y, Value::Number{-INF}, "Set Y must be a finite number in range, not -inf"},
      {PathCase::W, Value{}, "Set width takes a different kind of value"},
      {PathCase::W, Value::Flag{true}, "Set width takes a different kind of value"},
      {PathCase::Opacity, Value::Text{"0.5"}, "Set opacity takes a different kind of value"},
      {PropPath::fill(0, PaintField::of(PaintCode::Color)), Value::Number{1},
       "Edit fill takes a different kind of value"},
      {PropPath::fill(0, PaintField::stop(0, 0)), Value::Number{1},
       "Edit fill takes a different kind of value"},
      {PropPath::stroke(0, StrokeField::paint(PaintField::flag(0))), Value::Number{1},
       "Edit stroke takes a different kind of value"},
      {PathCase::MinW, Value{}, ""},
      {PathCase::MaxH, Value{}, ""},
      {PathCase::LineHeight, Value{}, ""},
      {PathCase::MaxLines, Value{}, ""},
      {PropPath::fill(0, PaintField::param(2)), Value{}, ""},
      {PropPath::region_fill(Regions{}, 0, PaintField::param(2)), Value{}, ""},
      {PropPath::stroke(0, StrokeField::of(StrokeCode::Miter)), Value{}, ""},
      {PropPath::effect({}, EffectField::param(0)), Value{}, ""},
      {PathCase::Gap, Value{}, "Set gap takes a different kind of value"},
  };
  for (const Case& c : cases) {
    auto r = check_number(c.path, c.value);
    if (c.message.empty()) {
      ASSERT_TRUE(r.has_value()) << label(c.path);
      // Success with an empty inner optional is the signal to clear; a number such as 0 here would
      // set the property instead.
      EXPECT_FALSE(r->has_value());
    } else {
      ASSERT_FALSE(r.has_value()) << c.message;
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

TEST(Value, EqualityAndTags) {
  // Numbers compare as doubles do, so a value holding NaN differs even from itself. Code that
  // looks for changes by comparing values has to keep NaN out.
  EXPECT_NE(Value(Value::Number{NaN}), Value(Value::Number{NaN}));
  EXPECT_EQ(Value(Value::Numbers{{1, 2}}), Value(Value::Numbers{{1, 2}}));
  EXPECT_NE(Value(Value::Numbers{{1, 2}}), Value(Value::Numbers{{1}}));
  // The tag numbers are the ones `Value::choice` accepts, so shifting them changes what a raw tag
  // and code pair means.
  EXPECT_EQ(Value(Sizing::Hug).tag(), 6);
  EXPECT_EQ(Value(ImageModeChoice::Crop).tag(), 18);
  EXPECT_EQ(Value(doc::BlendMode::Luminosity).tag(), 10);
  // Choices of different enums never match, whatever their underlying numbers, because the tag is
  // part of the value.
  EXPECT_NE(Value(Sizing::Fixed), Value(Resize::AutoWidth));
}

// Paths and values from outside start as numbers: the checked constructors take exactly the
// codes and bytes their lists have.
TEST(PropPath, CheckedConstructorsTakeOnlyCodesTheirListsHave) {
  EXPECT_EQ(PropPath::from(0), PropPath{PathCase::X});
  // Typography is the last case that can be built from its number alone; from 57 on the cases are
  // layered.
  EXPECT_EQ(PropPath::from(56), PropPath{PathCase::Typography});
  EXPECT_EQ(PropPath::from(17, 2), PropPath::corner(Corner::BottomRight));
  EXPECT_EQ(PropPath::from(37, 3), PropPath::pad(Side::Left));
  // 61 is the first code past the list. 256 checks that the range test runs on the full 64 bits:
  // cut to one byte first, it would turn into 0 and come back as X.
  for (uint64_t bad : {61u, 200u, 255u, 256u}) EXPECT_FALSE(PropPath::from(bad)) << bad;
  EXPECT_FALSE(PropPath::from(17, 4));
  EXPECT_FALSE(PropPath::from(37, 9));
  EXPECT_FALSE(PropPath::from(57));  // layered cases are built from checked fields
  // The argument orders differ: `from` takes code, part, index, whereas `stop` takes index, part.
  // Both sides mean the position of stop 7.
  EXPECT_EQ(PaintField::from(5, 2, 7), PaintField::stop(7, 2));
  EXPECT_FALSE(PaintField::from(10));
  EXPECT_FALSE(PaintField::from(5, 3));
  // One past the largest 16-bit index. Narrowed before the check it would become row 0, a valid
  // but wrong address.
  EXPECT_FALSE(PaintField::from(8, 0, 65536));
  EXPECT_EQ(StrokeField::from(11, 0, 0, 3), StrokeField::side_width(Side::Left));
  EXPECT_FALSE(StrokeField::from(17));
  EXPECT_FALSE(StrokeField::from(11, 0, 0, 4));
  EXPECT_EQ(EffectField::from(9, 3), EffectField::param(3));
  EXPECT_FALSE(EffectField::from(10));
  // The extra parentheses are needed because the preprocessor would otherwise split the braces at
  // the comma into two macro arguments.
  EXPECT_EQ(EffectSlot::from(1, 4), (EffectSlot{1, 4}));
  EXPECT_FALSE(EffectSlot::from(2, 0));
}

// Builds paths that the checked constructors would refuse, to show that `known` looks at case and
// payload type while `in_range` also looks at the bytes inside.
TEST(PropPath, KnownAndInRange) {
  PropPath stray;
  // The cast is well defined because the enum has a fixed one-byte underlying type, so any byte
  // can sit in a path and the metadata functions must cope with it.
  stray.kind = static_cast<PathCase>(61);
  EXPECT_FALSE(known(stray));
  EXPECT_EQ(label(stray), "Set property");
  EXPECT_FALSE(is_numeric(stray));
  EXPECT_FALSE(token_type(stray));
  PropPath bare_fill{PathCase::Fill};  // a layered case without its payload
  EXPECT_FALSE(known(bare_fill));
  PropPath x_with_corner = PropPath::corner(Corner::TopLeft);
  // Changing the case leaves the old corner in the payload. X takes no payload, so the pair no
  // longer fits and the path is not known.
  x_with_corner.kind = PathCase::X;
  EXPECT_FALSE(known(x_with_corner));
  EXPECT_TRUE(in_range(PropPath::corner(Corner::BottomLeft)));
  EXPECT_FALSE(in_range(PropPath::corner(static_cast<Corner>(4))));
  EXPECT_FALSE(in_range(PropPath::pad(static_cast<Side>(9))));
  EXPECT_FALSE(in_range(PropPath::fill(0, PaintField{static_cast<PaintCode>(10), 0, 0})));
  EXPECT_FALSE(in_range(PropPath::fill(0, PaintField::stop(0, 3))));
  EXPECT_FALSE(in_range(PropPath::stroke(0, StrokeField::side_width(static_cast<Side>(4)))));
  EXPECT_FALSE(in_range(PropPath::stroke(0, StrokeField::of(static_cast<StrokeCode>(17)))));
  // Brace initialisation skips the check in `EffectSlot::from`, so source 2 gets this far and
  // `in_range` has to catch it.
  EXPECT_FALSE(in_range(PropPath::effect({2, 0}, EffectField::of(EffectCode::Blur))));
  EXPECT_FALSE(in_range(PropPath::effect({0, 0}, EffectField::of(static_cast<EffectCode>(10)))));
  // Region 7 and layer 3 pass with no element in sight: the range check covers codes, and whether
  // an element has that region or layer is settled when the path is read.
  EXPECT_TRUE(in_range(PropPath::region_fill(Regions{Regions::One{7}}, 3, PaintField::of(PaintCode::Flag))));
}

TEST(Value, CheckedChoicesAndRange) {
  EXPECT_EQ(Value::choice(10, 3), Value{doc::BlendMode::Overlay});
  EXPECT_EQ(Value::choice(10, 15), Value{doc::BlendMode::Luminosity});
  EXPECT_EQ(Value::choice(6, 2), Value{Sizing::Fill});
  EXPECT_EQ(Value::choice(18, 3), Value{ImageModeChoice::Repeat});
  EXPECT_FALSE(Value::choice(10, 16));
  EXPECT_FALSE(Value::choice(8, 2));
  EXPECT_FALSE(Value::choice(1, 0));   // a number holds no choice
  EXPECT_FALSE(Value::choice(19, 0));  // no such tag
  // How many entries each choice enum has, for tags 6 to 18 in order. Tag 10, the blend modes, is
  // the fifth entry with 16, so its codes run from 0 to 15.
  const uint8_t counts[] = {3, 5, 2, 6, 16, 4, 3, 4, 3, 3, 3, 5, 4};
  for (uint64_t tag = 6; tag < 19; ++tag) {
    EXPECT_EQ(choice_count(tag), counts[tag - 6]) << tag;
    // Tests both sides of the limit: with three entries, code 2 is taken and code 3 refused.
    EXPECT_TRUE(Value::choice(tag, counts[tag - 6] - 1)) << tag;
    EXPECT_FALSE(Value::choice(tag, counts[tag - 6])) << tag;
  }
  EXPECT_TRUE(in_range(Value{StrokePosChoice::Outside}));
  EXPECT_FALSE(in_range(Value{static_cast<StrokePosChoice>(9)}));
  EXPECT_FALSE(in_range(Value{static_cast<doc::BlendMode>(250)}));
  // A huge number is in range because this check concerns enum codes; limiting the size of a
  // number is left to `check_number`.
  EXPECT_TRUE(in_range(Value::Number{1e308}));
  EXPECT_TRUE(in_range(Value{}));
}

}  // namespace
}  // namespace pelm::editor::props
