/*
 * Pins the exact refusals, texts and names that token creation produces. The `create_text` cases
 * compare messages and whole sheet texts, since callers get nothing else back from it. The naming
 * cases first check `suggest_name` alone, then open a one-layer session and swap its design
 * systems to see how a taken name changes the answers.
 */
#include "editor/props/token_name.h"

#include <gtest/gtest.h>

#include "doc/layout/test_pages.h"

namespace pelm::editor::props {
namespace {

using doc::ds::DsScope;
using doc::ds::TokenType;

session::DesignSystems set_of(std::vector<std::pair<std::string, std::optional<std::string>>> files) {
  auto ds = session::DesignSystems{}.with_files(files);
  EXPECT_TRUE(ds) << ds.error();
  return ds ? std::move(*ds) : session::DesignSystems{};
}

TEST(CreateText, RefusalsExactly) {
  // One name is taken in each system, and `font.body` writes the bare word `Inter`, which sets up
  // the last name check.
  const auto ds = set_of({{"default", "color.taken: #000000\nfont.body: Inter\n"}, {"acme", "color.own: #111111\n"}});
  struct Case {
    const char* name;
    const char* value;
    std::optional<TokenType> type;
    // The rows follow the order of the checks in `create_text`, and each passes the ones before
    // its own. The last gets furthest: "12" parses and is inserted, and fails only when the
    // catalog tries to resolve it as a colour.
    const char* refusal;
  } cases[] = {
      {"  modes ", "1", std::nullopt, "`modes` is not a valid token name"},
      {"1abc", "1", std::nullopt, "`1abc` is not a valid token name"},
      {"color.taken", "#fff", std::nullopt, "`color.taken` exists already (in default)"},
      {"color.own", "#fff", std::nullopt, "`color.own` exists already (in acme)"},
      {"Inter", "\"x\"", std::nullopt,
       "`Inter` is written as a plain value of `font.body`: a token of that name would make that value a "
       "reference to it"},
      {"color.fresh", "#fff // no", std::nullopt, "a value is one line, without comments"},
      {"color.fresh", "12", std::nullopt, "`color.fresh` is not a valid color value"},
  };
  for (const Case& c : cases) {
    auto got = create_text(ds, "acme", DsScope{"acme", {}}, c.name, c.value, c.type);
    ASSERT_FALSE(got) << c.name << " gave " << *got;
    // The name is quoted after trimming, so "  modes " is reported as `modes`.
    EXPECT_EQ(got.error().message(), c.refusal) << c.name;
  }
}

TEST(CreateText, WritesATypeOnlyWhereTheNameDoesNotSayIt) {
  const auto ds = set_of({{"default", "ds:v1\r\nfont.size.sm: 12\r\n"}});
  auto sized = create_text(ds, "default", {}, "font.size.md", " 16 ", TokenType::FontSize);
  ASSERT_TRUE(sized) << sized.error().message();
  // The new line takes the sheet's own CRLF endings, the value loses its spaces, and no type is
  // written because `font.size` already gives a numeric one.
  EXPECT_EQ(*sized, "ds:v1\r\nfont.size.sm: 12\r\nfont.size.md: 16\r\n");
  auto typed = create_text(ds, "default", {}, "title", "16", TokenType::FontSize);
  ASSERT_TRUE(typed) << typed.error().message();
  // The name `title` does not give a numeric type, so the asked one is spelled out and the value
  // moves into `$default`.
  EXPECT_NE(typed->find("title { $type: fontSize, $default: 16 }"), std::string::npos) << *typed;
  // A sheet that does not exist yet starts as "ds:v1".
  auto fresh = create_text(ds, "brand", DsScope{"brand", {}}, "color.new", "#ff0000", TokenType::Color);
  ASSERT_TRUE(fresh) << fresh.error().message();
  // The expected text holds the new statement alone; what "brand" inherits from the default is not
  // copied into it.
  EXPECT_EQ(*fresh, "ds:v1\ncolor.new: #ff0000\n");
}

TEST(SuggestName, Rows) {
  // In the row with "A\xc3\xa9" the literal is split before "B", because B is a hex digit and
  // would otherwise be read as part of the escape.
  struct Case {
    TokenType type;
    Value value;
    const char* want;
  } cases[] = {
      {TokenType::LetterSpacing, Value::Number{-0.5}, "font.letterSpacing.vm0p5"},
      {TokenType::Opacity, Value::Number{0.5}, "visibility.v0p5"},
      {TokenType::Spacing, Value::Number{24}, "spacing.v24"},
      {TokenType::Color, Value::Color{doc::Color{255, 0, 0, 255}}, "color.fixed.cff0000"},
      {TokenType::Color, Value::Color{doc::Color{255, 0, 0, 128}}, "color.fixed.cff000080"},
      {TokenType::FontFamily, Value::Text{"SF Pro Display"}, "font.family.sf-pro-display"},
      {TokenType::FontFamily, Value::Text{"#@!"}, "font.family.custom"},
      {TokenType::FontFamily, Value::Text{"Noto Sans \xe6\x97\xa5"}, "font.family.noto-sans"},
      {TokenType::FontFamily, Value::Text{"A\xc3\xa9" "B"}, "font.family.a-b"},
      {TokenType::String, Value::Text{"x"}, "token.new"},
  };
  // The accented letter between A and B is two bytes but one "-", and a text asked for as a plain
  // string has no family, hence `token.new`.
  for (const Case& c : cases) EXPECT_EQ(suggest_name(c.type, c.value), c.want) << c.want;
}

TEST(SuggestTokenName, AppendsTheFirstFreeNumber) {
  doc::Document page;
  doc::Element el(doc::Id{1}, doc::ElementKind::Rect{});
  // A literal 0.5, not a token reference, gives `suggestion` a value to read.
  el.opacity = doc::Bound<double>{0.5};
  page.roots.push_back(el);
  auto s = session::Session::open(std::move(page), std::make_shared<doc::layout::testing::FakeMeasurer>(),
                                  std::make_shared<session::Hooks>());
  s.design_systems = set_of({{"default", "visibility.v0p5 { $type: opacity, $default: 0.5 }\n"
                                         "visibility.v0p5-2 { $type: opacity, $default: 0.4 }\n"}});
  const doc::Id ids[] = {doc::Id{1}};
  const PropPath opacity{PathCase::Opacity};
  // The bare name and "-2" are both taken, so counting from 2 stops at 3.
  EXPECT_EQ(suggest_token_name(s, ids, opacity), "visibility.v0p5-3");
  // The same name also holds exactly 0.5, so the layer could use it as it is.
  EXPECT_EQ(existing_token_for(s, ids, opacity), "visibility.v0p5");
  s.design_systems = set_of({{"default", "visibility.v0p5 { $type: opacity, $default: 0.25 }\n"}});
  EXPECT_EQ(suggest_token_name(s, ids, opacity), "visibility.v0p5-2");
  // The name is still taken but now holds 0.25, so it blocks the suggestion without being a match.
  EXPECT_FALSE(existing_token_for(s, ids, opacity));
  // With no layers there is no value to name.
  EXPECT_FALSE(suggest_token_name(s, {}, opacity));
}

}  // namespace
}  // namespace pelm::editor::props
