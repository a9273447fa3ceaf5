/*
 * Exercises reading, writing and refusing paint parameters, the shader flag and the glass tint,
 * using paints built straight from argument text. Small helpers wrap text into glass or shader
 * paints and unwrap the answers into plain values. Parameters are addressed by their position in
 * the paint's table (for glass, 0 is frost and 7 is the light angle), so reordering rows breaks
 * these cases. The expectations cover the stored text as well as the value read back, because a
 * write edits the argument list itself.
 */
#include "editor/props/paint_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "doc/bl/paint.h"

namespace pelm::editor::props::paint_params {
namespace {

// The texts go in verbatim, so a case can hold aliases, unbalanced brackets or an order that a
// write would not produce.
doc::Paint glass(std::vector<std::string> args) {
  doc::Paint::Glass g;
  for (auto& a : args) g.args.push_back(doc::RawArg{std::move(a)});
  return g;
}

std::vector<std::string> args_of(const doc::Paint& p) {
  std::vector<std::string> out;
  for (const auto& a : p.get_if<doc::Paint::Glass>()->args) out.push_back(a.text);
  return out;
}

doc::Paint shader(std::string head, std::vector<std::pair<std::string, std::string>> params = {},
                  std::vector<std::string> flags = {}) {
  return doc::Paint::Shader{doc::ShaderPaint{std::move(head), {}, std::move(params), std::move(flags)}};
}

// A missing value becomes NaN, which equals nothing, so EXPECT_EQ fails instead of matching by
// chance. A value of another kind makes std::get throw.
double number(const std::optional<Value>& v) {
  return v ? std::get<Value::Number>(v->v).value : std::nan("");
}
std::string text(const std::optional<Value>& v) { return v ? std::get<Value::Text>(v->v).value : "?"; }

// The head picks the table and its case is ignored, as "HOLO" and "Metal" show. A head without a
// table, such as "sparkle", and a solid paint give an empty span rather than an error.
TEST(PaintParams, TablesByPaintAndHead) {
  const struct {
    doc::Paint paint;
    size_t rows;
    std::string_view first;
    size_t flags;
  } cases[] = {
      {glass({}), 11, "frost", 0},         {shader("irid"), 12, "intensity", 1},
      {shader("HOLO"), 12, "intensity", 1}, {shader("Metal"), 17, "softness", 1},
      {shader("liquidmetal"), 17, "softness", 1}, {shader("steel"), 13, "flow", 1},
      {shader("metaballs"), 9, "count", 1}, {shader("dithering"), 10, "size", 1},
      {shader("dither"), 4, "levels", 0},   {shader("duotone"), 4, "contrast", 0},
      {shader("halftone"), 5, "dotSize", 0}, {shader("pixelate"), 3, "cellSize", 0},
      {shader("posterize"), 3, "levels", 0}, {shader("noisegrain"), 4, "amount", 0},
      {shader("coloradjust"), 10, "exposure", 0}, {shader("sparkle"), 0, "", 0},
      {doc::Paint::Solid{}, 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(doc::bl::fmt_paint(c.paint));
    const auto rows = params(c.paint);
    ASSERT_EQ(rows.size(), c.rows);
    // Indexing an empty span is undefined, so the first name is checked just for paints that have
    // rows.
    if (c.rows) {
      EXPECT_EQ(rows[0].name, c.first);
    }
    EXPECT_EQ(flags(c.paint).size(), c.flags);
  }
  // The common tail closes the five animated tables.
  const auto irid = params(shader("irid"));
  EXPECT_EQ(irid[5].name, "speed");
  EXPECT_EQ(irid.back().name, "opacity");
  EXPECT_EQ(irid.back().label, "Opacity");
  EXPECT_EQ(params(shader("dither")).back().label, "Strength");
}

TEST(PaintParams, ReadsTheLaterOfNameAndAliasAndWritesInItsPlace) {
  doc::Paint p = glass({"frost(4)", "x", "blur(8)"});
  EXPECT_EQ(raw(p, 0), "8");
  EXPECT_EQ(number(read(p, 0)), 8);
  // The value 300 is clamped to the upper limit of 256. The text is stored under the table name
  // even though the argument replaced was the alias "blur".
  ASSERT_TRUE(write(p, 0, Value::Number{300}).has_value());
  EXPECT_EQ(args_of(p), (std::vector<std::string>{"x", "frost(256)"}));
  // Removing takes the name and every alias; the default stands in.
  p = glass({"frost(4)", "blur(8)", "#FFFFFF"});
  ASSERT_TRUE(write(p, 0, Value{}).has_value());
  EXPECT_EQ(args_of(p), (std::vector<std::string>{"#FFFFFF"}));
  EXPECT_EQ(number(read(p, 0)), 0);
  // Shaders: the later pair counts, and a write replaces it where the last one stood.
  doc::Paint s = shader("steel", {{"flow", "0.2"}, {"depth", "1"}, {"FLOW", "0.9"}});
  // Shader keys match regardless of case, so "FLOW" is the later duplicate of "flow" and its 0.9
  // wins over 0.2.
  EXPECT_EQ(number(read(s, 0)), 0.9);
  ASSERT_TRUE(write(s, 0, Value::Number{0.3}).has_value());
  const auto& pairs = s.get_if<doc::Paint::Shader>()->shader.params;
  // Three pairs become two: the first "flow" is dropped, "depth" moves to the front, and the new
  // pair takes the place of "FLOW" in the table's spelling.
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"flow", "0.3"}));
}

TEST(PaintParams, LightAngleInRadiansKeepsGlassOrder) {
  doc::Paint p = glass({"frost(2)", "mag(1.5)", "#FF0000"});
  // With no angle argument to replace, the new one is placed by table order: after frost (row 0)
  // and before mag, with the colour still last. The input is in degrees and the stored text in
  // radians, so 90 becomes pi/2.
  ASSERT_TRUE(write(p, 7, Value::Number{90}).has_value());
  EXPECT_EQ(args_of(p), (std::vector<std::string>{"frost(2)", "angle(1.5707963267948966rad)", "mag(1.5)",
                                                  "#FF0000"}));
  EXPECT_EQ(number(read(p, 7)), 90);
  const struct {
    const char* text;
    double degrees;
  } reads[] = {{"2rad", 114.5916}, {"30deg", 30}, {"45", 45}, {"wide", 135}, {" 1rad ", 57.2958}};
  // The comparison is exact, so it also fixes the rounding of converted radians to four decimals:
  // 2rad is 114.59155... and reads as 114.5916. Text without a unit counts as degrees, surrounding
  // spaces are ignored, and "wide" falls back to the default of 135.
  for (const auto& r : reads) {
    doc::Paint g = glass({std::string("angle(") + r.text + ")"});
    EXPECT_EQ(number(read(g, 7)), r.degrees) << r.text;
  }
}

TEST(PaintParams, NumbersClampAndUnreadableTextFallsBack) {
  const struct {
    const char* text;
    double value;
  } cases[] = {{"300", 256}, {"-1", 0}, {"12.5", 12.5}, {"abc", 0}, {"1e999", 0}, {"", 0}};
  // Out-of-range numbers are clamped, but text that yields no finite number takes the default.
  // Hence "1e999" reads as 0 and not as the upper limit of 256.
  for (const auto& c : cases) {
    doc::Paint g = glass({std::string("frost(") + c.text + ")"});
    EXPECT_EQ(number(read(g, 0)), c.value) << c.text;
  }
  // Angles are answered as written.
  EXPECT_EQ(number(read(shader("metal", {{"angle", "725"}}), 6)), 725);
}

TEST(PaintParams, Choices) {
  const std::array<std::string_view, 3> pattern{"bayer", "noise", "blueNoise"};
  const struct {
    const char* text;
    std::optional<size_t> index;
  } cases[] = {{"Blue-Noise", 2}, {" blue_noise ", 2}, {"2", 2}, {"2.4", 2}, {"0.5", 1},
               {"-1", std::nullopt}, {"3", std::nullopt}, {"dots", std::nullopt}};
  // Numeric text is rounded to the nearest position, with halves going up: 2.4 gives 2 and 0.5
  // gives 1. Positions outside the list are not clamped; they name no choice.
  for (const auto& c : cases) EXPECT_EQ(choice_index(pattern, c.text), c.index) << c.text;

  doc::Paint h = shader("halftone");
  // A position is stored as the number itself, and reading turns it into the choice's name. Raw
  // text and read value therefore differ here: "1" against "diamond".
  ASSERT_TRUE(write(h, 2, Value::Number{1}).has_value());
  EXPECT_EQ(raw(h, 2), "1");
  EXPECT_EQ(text(read(h, 2)), "diamond");
  auto bad = write(h, 2, Value::Number{3});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "Shape must be a finite number in range, not 3");
  auto unknown = write(h, 2, Value::Text{"star"});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(), "that option is not available here");
  // A choice given by name is matched without regard to case but stored in the table's spelling.
  ASSERT_TRUE(write(h, 2, Value::Text{"LINE"}).has_value());
  EXPECT_EQ(raw(h, 2), "line");
  EXPECT_EQ(text(read(shader("dithering"), 1)), "warp");  // the default choice
  EXPECT_EQ(text(read(shader("dithering", {{"type", "8x8"}}), 2)), "8x8");  // an alias
}

// Index 11 is one past the last glass row and "sparkle" has no rows, so those messages use the
// generic "paint parameter" where the others use the row's label. Non-finite numbers are refused,
// unlike finite ones outside the range, which are clamped.
TEST(PaintParams, RefusalsLeaveThePaintUnchanged) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    doc::Paint paint;
    size_t index;
    Value value;
    const char* message;
  } cases[] = {
      {glass({"frost(1)"}), 11, Value::Number{1}, "paint parameter takes a different kind of value"},
      {shader("sparkle"), 0, Value::Number{1}, "paint parameter takes a different kind of value"},
      {glass({"frost(1)"}), 0, Value::Number{nan}, "Frost must be a finite number in range, not NaN"},
      {glass({}), 7, Value::Number{INFINITY}, "Light angle must be a finite number in range, not inf"},
      {glass({}), 0, Value::Text{"4"}, "Frost takes a different kind of value"},
      {glass({}), 0, Value::Flag{true}, "Frost takes a different kind of value"},
      {shader("posterize"), 1, Value::Color{}, "Mode takes a different kind of value"},
  };
  for (const auto& c : cases) {
    doc::Paint p = c.paint;
    auto r = write(p, c.index, c.value);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
    // Comparing the whole paint catches a write that removes the old argument before it validates
    // the new value.
    EXPECT_EQ(p, c.paint);
  }
}

TEST(PaintParams, FrozenFlag) {
  doc::Paint p = shader("metal", {}, {"Frozen", "x"});
  EXPECT_EQ(read_flag(p, 0), true);
  // The flag is already present as "Frozen", so switching it on adds no second entry and the size
  // stays 2.
  ASSERT_TRUE(write_flag(p, 0, true).has_value());
  EXPECT_EQ(p.get_if<doc::Paint::Shader>()->shader.flags.size(), 2u);
  p.get_if<doc::Paint::Shader>()->shader.flags.push_back("FROZEN");
  // Switching off removes each spelling of the flag, both "Frozen" and "FROZEN", and keeps the
  // unrelated "x".
  ASSERT_TRUE(write_flag(p, 0, false).has_value());
  EXPECT_EQ(p.get_if<doc::Paint::Shader>()->shader.flags, std::vector<std::string>{"x"});
  EXPECT_EQ(read_flag(p, 0), false);
  ASSERT_TRUE(write_flag(p, 0, true).has_value());
  ASSERT_TRUE(write_flag(p, 0, true).has_value());
  EXPECT_EQ(p.get_if<doc::Paint::Shader>()->shader.flags, (std::vector<std::string>{"x", "frozen"}));
  EXPECT_EQ(read_flag(shader("duotone"), 0), std::nullopt);
  doc::Paint d = shader("duotone");
  EXPECT_EQ(write_flag(d, 0, true).error().message(), "paint flag takes a different kind of value");
  doc::Paint g = glass({});
  EXPECT_FALSE(write_flag(g, 0, true).has_value());
}

TEST(PaintParams, GlassTint) {
  EXPECT_TRUE(is_tint(" #FFFFFF80 "));
  EXPECT_TRUE(is_tint("tint(#000000,o(0.5))"));
  EXPECT_TRUE(is_tint("tok(glass.tint)"));
  EXPECT_TRUE(is_tint("$glass"));
  EXPECT_FALSE(is_tint("frost(4)"));
  EXPECT_FALSE(is_tint("TINT(#000000)"));
  // The tint ranks 11, one past the last parameter row (10), which is what places it behind the
  // parameters. An unknown name has no rank.
  EXPECT_EQ(glass_rank("tint(#000)"), 11u);
  EXPECT_EQ(glass_rank("saturation(1)"), 8u);
  EXPECT_EQ(glass_rank("wobble(1)"), std::nullopt);

  // The temporary paint lives until the end of this full expression, so the span stays valid
  // during the call. The result is a Tint returned by value.
  auto t = glass_tint(glass({"tint(#102030,o(0.25))"}).get_if<doc::Paint::Glass>()->args);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->color, (doc::ColorSpec{doc::ColorSpec::Hex{doc::Color{0x10, 0x20, 0x30, 255}}}));
  ASSERT_TRUE(t->opacity.has_value());
  EXPECT_EQ(t->opacity->value, 0.25);

  const Tint red{doc::ColorSpec::Hex{doc::Color{255, 0, 0, 255}}, std::nullopt};
  doc::Paint p = glass({"frost(4)", "#00FF00", "edge(1)"});
  // The old tint stands before "edge(1)", and the new one takes that same place instead of moving
  // to the end.
  set_glass_tint(p.get_if<doc::Paint::Glass>()->args, red);
  EXPECT_EQ(args_of(p), (std::vector<std::string>{"frost(4)", "tint(#FF0000)", "edge(1)"}));
  set_glass_tint(p.get_if<doc::Paint::Glass>()->args, std::nullopt);
  EXPECT_EQ(args_of(p), (std::vector<std::string>{"frost(4)", "edge(1)"}));
  // After the removal there is no old place to reuse, so the tint is appended. Its opacity is
  // written as a nested o(0.5), which is left out when the tint carries none, as with red above.
  set_glass_tint(p.get_if<doc::Paint::Glass>()->args,
                 Tint{doc::ColorSpec::Hex{doc::Color{0, 0, 0, 255}}, doc::Bound<double>{0.5}});
  EXPECT_EQ(args_of(p), (std::vector<std::string>{"frost(4)", "edge(1)", "tint(#000000,o(0.5))"}));
}

// Hostile argument lists are answered in one pass each.
TEST(PaintParams, LongAndBrokenArgumentLists) {
  std::vector<std::string> many(100'000, "frost(1)");
  many.emplace_back("blur(7");  // unbalanced: not a parameter
  many.emplace_back("thickness(2");
  doc::Paint p = glass(many);
  EXPECT_EQ(number(read(p, 0)), 1);
  // The unbalanced "thickness(2" is ignored, so row 1 answers 64 and not 2.
  EXPECT_EQ(number(read(p, 1)), 64);
  ASSERT_TRUE(write(p, 0, Value::Number{5}).has_value());
  const auto args = args_of(p);
  // The 100,000 duplicates collapse into one argument at the place of the last one. The two broken
  // texts are not recognised as parameters, so the write leaves them behind it, giving three.
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], "frost(5)");
  EXPECT_EQ(number(read(p, 0)), 5);
}

}  // namespace
}  // namespace pelm::editor::props::paint_params
