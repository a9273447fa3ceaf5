// Creating and editing tokens by command: the texts written, the in-place road, and the refusals.
#include <gtest/gtest.h>

#include "editor/command/ds_run.h"
#include "editor/command/testing/ds_fixture.h"
#include "doc/ds/parse.h"
#include "editor/props/read.h"

namespace pelm::editor::command {
namespace {

using doc::Id;
using props::PathCase;
using props::PropPath;
using testing::DsFixture;
using C = DsCommand;

// The tests compare this text byte for byte after undo, so its comments and odd spacing count as
// much as its values. It holds the shapes that the edits treat differently: plain literals, a
// literal with a trailing description, a token with mode branches and a scale that generates its
// own stops.
constexpr const char* DEFAULT = R"(ds:v1
// Colours and numbers.
modes {
  size: [small, large]
}
color.bg: #FFFFFF   // page background
color.text: #111111
opacity.half: 50%
radius.card {
  $default: 8,
  size.large: 12
}
spacing: tshirt(number(4, 8))
note: "a note"
)";
constexpr const char* BRAND = R"(ds:v1
color.bg: #000000
)";

struct Tokens : ::testing::Test {
  // GoogleTest builds a new fixture object for each test, so sheets, page and undo journal start
  // afresh and no test sees another's edits.
  DsFixture f{{{"default", DEFAULT}, {"brand", BRAND}}};
};

TEST_F(Tokens, CreateWritesIntoTheScopeSheetAndUndoRestoresEveryByte) {
  // The first nullopt names no sheet, so the selection decides where the token goes. The spaces
  // around the value are trimmed before it is written.
  ASSERT_TRUE(f.ds(C{C::Create{"color.line", " #CCCCCC ", std::nullopt, std::nullopt}}));
  EXPECT_NE(f.sheet("default").find("color.line: #CCCCCC"), std::string::npos) << f.sheet("default");
  EXPECT_EQ(f.sheet("brand"), BRAND);
  ASSERT_EQ(f.s.journal.undo_stack.back().label, "Create token");
  ASSERT_TRUE(f.s.undo());
  EXPECT_EQ(f.sheet("default"), DEFAULT);
  ASSERT_TRUE(f.s.redo());
  EXPECT_NE(f.sheet("default").find("color.line: #CCCCCC"), std::string::npos);
  // Inside a branded layer the brand's sheet takes the token.
  f.s.selection.set({Id{3}});
  // The command again names no sheet; the changed selection alone sends the token to the brand.
  ASSERT_TRUE(f.ds(C{C::Create{"color.edge", "#123456", std::nullopt, std::nullopt}}));
  EXPECT_NE(f.sheet("brand").find("color.edge: #123456"), std::string::npos) << f.sheet("brand");
}

TEST_F(Tokens, CreateIntoANewSheetMakesIt) {
  // Naming a sheet that does not exist creates it, with the `ds:v1` header line put ahead of the
  // token.
  ASSERT_TRUE(f.ds(C{C::Create{"color.new", "#ABCDEF", "extra", std::nullopt}}));
  EXPECT_EQ(f.sheet("extra"), "ds:v1\ncolor.new: #ABCDEF\n");
  ASSERT_TRUE(f.s.undo());
  // A null text means that undo took the whole sheet away and did not leave a sheet holding just
  // the header.
  EXPECT_EQ(f.s.design_systems.text("extra"), nullptr);
}

// A sheet name becomes a file name under "Styles/": only one plain segment may pass.
TEST_F(Tokens, SheetNamesThatAreNoSafeFileNameAreRefused) {
  // Besides path parts and control characters, the list holds Windows device names, which are
  // reserved in either letter case and with an extension too, hence `NUL`, `Com1` and `lpt9.x`.
  // The 201 characters are one more than the length accepted below.
  for (std::string bad : std::vector<std::string>{"../x", "a/b", "a\\b", ".hidden", "", "con", "NUL", "Com1", "lpt9.x", "bad\xff",
                          "tab\there", std::string(201, 'a')})
    EXPECT_EQ(f.refused(C{C::Create{"color.new", "#ABCDEF", bad, std::nullopt}}),
              "`" + bad + "` is not a valid design-system name");
  // AdoptFiles is another way for a sheet name to get in, so it has to apply the same name check.
  for (std::string bad : {"../x", "con"})
    EXPECT_EQ(f.refused(C{C::AdoptFiles{{{bad, std::string("ds:v1\n")}}}}),
              "`" + bad + "` is not a valid design-system name");
  // 200 characters still pass, which together with the refused 201 pins the limit from both sides.
  ASSERT_TRUE(f.ds(C{C::Create{"color.new", "#ABCDEF", std::string(200, 'a'), std::nullopt}}));
  // Windows reserves the COM names with a single digit, so `com10` is an ordinary name and a mere
  // prefix test on `com` would be too strict.
  ASSERT_TRUE(f.ds(C{C::Create{"color.new2", "#ABCDEF", "com10", std::nullopt}}));
}

TEST_F(Tokens, CreateRefusals) {
  // The message names the sheet that already defines the token, here the default one.
  EXPECT_EQ(f.refused(C{C::Create{"color.bg", "#000000", std::nullopt, std::nullopt}}),
            "`color.bg` exists already (in default)");
  EXPECT_EQ(f.refused(C{C::Create{"2x", "1", std::nullopt, std::nullopt}}), "`2x` is not a valid token name");
  EXPECT_EQ(f.refused(C{C::Create{"color.q", "\"bad\xff\"", std::nullopt, std::nullopt}}),
            "the value is not valid UTF-8");
  // Written out as it stands, the line break would end this statement and `evil: 1` would become a
  // second token.
  EXPECT_EQ(f.refused(C{C::Create{"color.q", "#fff\nevil: 1", std::nullopt, std::nullopt}}),
            "a value is one line, without comments");
  EXPECT_EQ(f.refused(C{C::Create{"color.q", "#fff // x", std::nullopt, std::nullopt}}),
            "a value is one line, without comments");
}

TEST_F(Tokens, LongAndQuotedValuesReadBack) {
  // 1 << 20 is 1,048,576 characters between the quotes, so a length limit or a cut on the way to
  // the sheet or back would show up in the comparison.
  const std::string big = "\"" + std::string(1 << 20, 'x') + "\"";
  ASSERT_TRUE(f.ds(C{C::Create{"label.big", big, std::nullopt, doc::ds::TokenType::String}}));
  EXPECT_EQ(props::resolve(f.s.design_systems.sheets, "label.big", {}),
            doc::ds::TokenValue{doc::ds::TokenValue::Text{std::string(1 << 20, 'x')}});
  // Comment marks inside quotes are plain text and must survive, while the same marks after a bare
  // value are refused, as CreateRefusals checks.
  ASSERT_TRUE(f.ds(C{C::SetValue{"label.big", "\"say 'hi' /* no */ // x\"", std::nullopt}}));
  EXPECT_EQ(props::resolve(f.s.design_systems.sheets, "label.big", {}),
            doc::ds::TokenValue{doc::ds::TokenValue::Text{"say 'hi' /* no */ // x"}});
}

TEST_F(Tokens, DuplicateCountsPastTakenCopies) {
  // With `-copy` and `-copy-2` taken, the next free name for the duplicate is `-copy-3`.
  ASSERT_TRUE(f.ds(C{C::Create{"color.text-copy", "#111112", std::nullopt, std::nullopt}}));
  ASSERT_TRUE(f.ds(C{C::Create{"color.text-copy-2", "#111113", std::nullopt, std::nullopt}}));
  ASSERT_TRUE(f.ds(C{C::Duplicate{"color.text"}}));
  EXPECT_NE(f.sheet("default").find("color.text-copy-3: #111111"), std::string::npos) << f.sheet("default");
  // The callback tells whether a name is taken; when it says no at once, the first candidate has
  // no number.
  EXPECT_EQ(copy_name("a", [](std::string_view) { return false; }), "a-copy");
}

TEST_F(Tokens, DuplicateOfAGeneratedStopWritesItsValue) {
  // `spacing.md` comes out of the tshirt scale and has no statement that could be copied, so the
  // duplicate has to hold the resolved value.
  ASSERT_TRUE(f.ds(C{C::Duplicate{"spacing.md"}}));
  const auto copy = props::resolve(f.s.design_systems.sheets, "spacing.md-copy", {});
  EXPECT_EQ(copy, props::resolve(f.s.design_systems.sheets, "spacing.md", {}));
  EXPECT_EQ(f.refused(C{C::Duplicate{"nope"}}), "unknown token $nope");
}

TEST_F(Tokens, ValueSourceWritesWhatTheGrammarReads) {
  using TV = doc::ds::TokenValue;
  // Alpha 128 is 80 in hexadecimal, so the colour is written with eight digits.
  EXPECT_EQ(value_source(TV{TV::Color{doc::Color{255, 0, 0, 128}}}), "#FF000080");
  // Negative zero loses its sign, so the sheet never gets `-0`.
  EXPECT_EQ(value_source(TV{TV::Number{-0.0}}), "0");
  EXPECT_EQ(value_source(TV{TV::Text{"Inter"}}), "\"Inter\"");
  EXPECT_EQ(value_source(TV{TV::Bool{true}}), "true");
  // Text with a double quote in it, like a list, has no source form here; the result is nullopt
  // and not a broken literal.
  EXPECT_EQ(value_source(TV{TV::Text{"a\"b"}}), std::nullopt);
  EXPECT_EQ(value_source(TV{TV::List{}}), std::nullopt);
}

// The in-place road rewrites one literal, restamps bound layers and records one sheet step.
TEST_F(Tokens, SetValueInPlaceRestampsAndUndoes) {
  f.bind({Id{1}, Id{3}}, PropPath{PathCase::Opacity}, "opacity.half");
  // The page is printed after the binding, so undo has to bring back layers that are still bound
  // and carry the old 50% value.
  const std::string page = f.print();
  const uint64_t generation = f.s.design_systems.generation;
  // 25% is stored on the layers as the fraction 0.25, and the bound layers get it without a
  // command of their own.
  ASSERT_TRUE(f.ds(C{C::SetValue{"opacity.half", " 25% ", std::nullopt}}));
  EXPECT_NE(f.sheet("default").find("opacity.half: 25%\n"), std::string::npos);
  EXPECT_NE(f.s.design_systems.generation, generation);
  EXPECT_EQ(f.find(Id{1})->opacity->value, 0.25);
  EXPECT_EQ(f.find(Id{3})->opacity->value, 0.25);
  const size_t entries = f.s.journal.undo_stack.size();
  // The same text again changes nothing and records nothing.
  ASSERT_TRUE(f.ds(C{C::SetValue{"opacity.half", "25%", std::nullopt}}));
  EXPECT_EQ(f.s.journal.undo_stack.size(), entries);
  ASSERT_TRUE(f.s.undo());
  EXPECT_EQ(f.sheet("default"), DEFAULT);
  EXPECT_EQ(f.print(), page);
  ASSERT_TRUE(f.s.redo());
  EXPECT_EQ(f.find(Id{1})->opacity->value, 0.25);
}

TEST_F(Tokens, SetValueOfOneModeBranch) {
  // The pick addresses the `size.large` branch, which goes from 12 to 14.
  ASSERT_TRUE(f.ds(C{C::SetValue{"radius.card", "14", DsPicks{{"size", "large"}}}}));
  EXPECT_NE(f.sheet("default").find("size.large: 14"), std::string::npos) << f.sheet("default");
  ASSERT_TRUE(f.ds(C{C::ClearMode{"radius.card", DsPicks{{"size", "large"}}}}));
  EXPECT_EQ(f.sheet("default").find("size.large"), std::string::npos) << f.sheet("default");
  EXPECT_EQ(f.s.journal.undo_stack.back().label, "Edit token");
}

// A number typed into a colour token is refused on the in-place road too, as on the general one.
TEST_F(Tokens, SetValueOfTheWrongTypeIsRefusedOnBothRoads) {
  // `12` is a well-formed value by itself; it is refused because the token already holds a colour.
  EXPECT_EQ(f.refused(C{C::SetValue{"color.text", "12", std::nullopt}}), "`color.text` is not a valid color value");
  EXPECT_EQ(f.refused(C{C::SetValue{"opacity.half", "#FF0000", std::nullopt}}),
            "`opacity.half` is not a valid opacity value");
  EXPECT_EQ(f.refused(C{C::SetValue{"nope", "1", std::nullopt}}), "unknown token $nope");
  // The sheet declares `size` with small and large, so a pick of `huge` matches no mode.
  EXPECT_EQ(f.refused(C{C::SetValue{"radius.card", "3", DsPicks{{"size", "huge"}}}}),
            "there is no mode `size.huge`");
  EXPECT_EQ(f.refused(C{C::SetValue{"color.text", "\"\xff\"", std::nullopt}}), "the value is not valid UTF-8");
}

TEST_F(Tokens, DescriptionsAreOneLineOfText) {
  // The line break becomes a space. Kept as a break, it would turn `second: #000` into a token of
  // its own, which the parse below rules out.
  ASSERT_TRUE(f.ds(C{C::SetDescription{"color.text", "body text\nsecond: #000 // */"}}));
  EXPECT_NE(f.sheet("default").find("color.text: #111111  // body text second: #000 // */\n"), std::string::npos)
      << f.sheet("default");
  EXPECT_EQ(props::token_detail(f.s, "color.text")->description, "body text second: #000 // */");
  auto second = doc::ds::parse(f.sheet("default"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->get("second"), nullptr);
  // Passing nullopt removes the trailing comment together with the blanks before it.
  ASSERT_TRUE(f.ds(C{C::SetDescription{"color.bg", std::nullopt}}));
  EXPECT_NE(f.sheet("default").find("color.bg: #FFFFFF\n"), std::string::npos) << f.sheet("default");
  EXPECT_EQ(f.s.journal.undo_stack.back().label, "Edit description");
  EXPECT_EQ(f.refused(C{C::SetDescription{"color.text", "bad\xff"}}), "the description is not valid UTF-8");
  // The length 5 is given because the NUL would otherwise end the string after `nul`.
  EXPECT_EQ(f.refused(C{C::SetDescription{"color.text", std::string("nul\0x", 5)}}),
            "a description cannot hold control characters");
  // A description is written behind its token's statement, and a generated stop has none.
  EXPECT_EQ(f.refused(C{C::SetDescription{"spacing.md", "x"}}),
            "`spacing.md` is made by its scale; it has no statement of its own");
}

TEST_F(Tokens, CreateFromBindsEveryLayer) {
  // With a blank name the command makes one up itself, here `visibility.v0p5`.
  ASSERT_TRUE(f.ds(C{C::CreateFrom{{Id{1}}, " ", PropPath{PathCase::Opacity}}}));
  EXPECT_NE(f.sheet("default").find("visibility.v0p5"), std::string::npos) << f.sheet("default");
  EXPECT_EQ(f.find(Id{1})->opacity->token, std::optional<std::string>("visibility.v0p5"));
  // One undo takes back both the new token in the sheet and the binding on the layer.
  ASSERT_TRUE(f.s.undo());
  EXPECT_EQ(f.sheet("default"), DEFAULT);
  EXPECT_FALSE(f.find(Id{1})->opacity->token);
}

TEST_F(Tokens, CreateFromRefusals) {
  EXPECT_EQ(f.refused(C{C::CreateFrom{{}, "x", PropPath{PathCase::Opacity}}}), "nothing is selected");
  EXPECT_EQ(f.refused(C{C::CreateFrom{{Id{1}}, "x", PropPath{PathCase::Rotation}}}), "Set rotation takes no tokens");
  EXPECT_EQ(f.refused(C{C::CreateFrom{{Id{9}}, "x", PropPath{PathCase::Opacity}}}),
            "no element 0000000000000009");
  EXPECT_EQ(f.refused(C{C::ClearMode{"spacing.md", {{"size", "large"}}}}),
            "`spacing.md` is made by its scale; it has no statement of its own");
  // Searching backwards from position 0 can match just at the start, so this tests that the error
  // begins with the file's name.
  EXPECT_EQ(f.refused(C{C::FollowFiles{{{"default", std::string("ds:v1\nx: (\n")}}, {}}}).rfind("default.ds: ", 0), 0u);
  // The token would live in the default sheet, which the brand's layer does not see when the
  // brand does not inherit it: the late check refuses, and nothing stays.
  DsFixture g{{{"default", DEFAULT}, {"brand", "ds:v1\ninherits: none\ncolor.bg: #000000\n"}}};
  EXPECT_EQ(g.refused(C{C::CreateFrom{{Id{1}, Id{3}}, "opacity.fresh", PropPath{PathCase::Opacity}}}),
            "`opacity.fresh` would not resolve for every selected layer");
}

}  // namespace
}  // namespace pelm::editor::command
