// Modes, mode axes and the choice of a design system by command.
#include <gtest/gtest.h>

#include "editor/command/ds_run.h"
#include "editor/command/testing/ds_fixture.h"
#include "editor/props/scope.h"

namespace pelm::editor::command {
namespace {

using doc::Id;
using props::PathCase;
using props::PropPath;
using session::DsFollow;
using testing::DsFixture;
using C = DsCommand;

// Written with CRLF line ends, a comment and a trailing comma, so the tests notice an edit that
// reformats what it should leave alone.
constexpr const char* DEFAULT = "ds:v1\r\n// Modes.\r\nmodes {\r\n  size: [small, large]\r\n}\r\n"
                                "radius.card {\r\n  $default: 8,\r\n  size.large: 12\r\n}\r\n";
// Uses plain LF and shares `size` with the default sheet but adds `tone`, which gives the tests
// one axis declared twice and one declared in a single sheet.
constexpr const char* BRAND = "ds:v1\nmodes {\n  size: [small, large]\n  tone: [calm]\n}\n";

struct ModeCommands : ::testing::Test {
  DsFixture f{{{"default", DEFAULT}, {"brand", BRAND}}};
  // Writes the binding straight into the live element, without a command, so a test can start from
  // picks the commands would not necessarily produce, such as a blank brand name.
  void pick(uint64_t id, std::string brand, std::vector<std::pair<std::string, std::string>> modes) {
    doc::Element* el = f.s.live(Id{id});
    el->rare.mut().ds = doc::DsBinding{std::move(brand), std::move(modes)};
  }
  // Null stands for a missing element as well as for one without a binding. The pointer leads into
  // the document, so tests ask again after each command instead of keeping it.
  const doc::DsBinding* binding(uint64_t id) {
    const doc::Element* el = f.find(Id{id});
    return el && el->rare->ds ? &*el->rare->ds : nullptr;
  }
};

TEST_F(ModeCommands, AddModeGoesToEveryDeclaringSheet) {
  // The blanks around the name are trimmed before it is written, and the two checks below expect
  // each sheet to keep its own line ends.
  ASSERT_TRUE(f.ds(C{C::AddMode{"size", " huge "}}));
  EXPECT_NE(f.sheet("default").find("size: [small, large, huge]\r\n"), std::string::npos) << f.sheet("default");
  EXPECT_NE(f.sheet("brand").find("size: [small, large, huge]\n"), std::string::npos) << f.sheet("brand");
  // Depends on the successful add above: `huge` is now declared, so the same command turns into a
  // duplicate.
  EXPECT_EQ(f.refused(C{C::AddMode{"size", "huge"}}), "`size` has a `huge` mode already");
  EXPECT_EQ(f.refused(C{C::AddMode{"size", "a.b"}}), "`a.b` is not a valid mode name");
  EXPECT_EQ(f.refused(C{C::AddMode{"shape", "round"}}), "no file declares the mode axis `shape`");
}

TEST_F(ModeCommands, RemoveModeDropsPicksAndEmptyBindings) {
  // The brand here is a single blank. Once its one pick is gone the binding says nothing, and the
  // test expects the whole binding to be removed, not left empty.
  pick(1, " ", {{"size", "large"}});
  // The second layer keeps its brand and its `tone` pick, which shows that the remap takes out
  // matching pairs and not the whole list.
  pick(3, "brand", {{"size", "large"}, {"tone", "calm"}});
  // Gives the session another page, so the removal has somewhere to leave its follow-up; the test
  // then finds one entry in `followed`.
  f.s.other_pages = std::make_shared<session::OtherPages>(
      session::OtherPages{{session::PageSource{session::PageSource::Text{"bp:v1\n---\n"}, {}}}});
  // Printed after the picks are set, so the comparison after undo covers the picks as well as the
  // layers.
  const std::string page = f.print();
  ASSERT_TRUE(f.ds(C{C::RemoveMode{"size", "large"}}));
  EXPECT_NE(f.sheet("default").find("size: [small]"), std::string::npos) << f.sheet("default");
  // The value keyed by the removed mode inside `radius.card` must go along with the entry in the
  // axis's list.
  EXPECT_EQ(f.sheet("default").find("size.large"), std::string::npos) << f.sheet("default");
  EXPECT_EQ(binding(1), nullptr) << "a blank name without picks is no binding";
  ASSERT_TRUE(binding(3));
  EXPECT_EQ(binding(3)->modes, (std::vector<std::pair<std::string, std::string>>{{"tone", "calm"}}));
  ASSERT_EQ(f.s.followed.size(), 1u);
  EXPECT_EQ(f.s.followed[0].follows,
            (std::vector<DsFollow>{{DsFollow::ModeChanged{"size", "large", std::nullopt}}}));
  // One undo brings back both the sheet, byte for byte, and the page's picks, so the command has
  // to be a single journal entry.
  ASSERT_TRUE(f.s.undo());
  EXPECT_EQ(f.sheet("default"), DEFAULT);
  EXPECT_EQ(f.print(), page);
  // These refusals run on the restored sheets, where `size` has two modes again and `tone` has its
  // single one.
  EXPECT_EQ(f.refused(C{C::RemoveMode{"tone", "calm"}}), "`calm` is `tone`'s only mode: remove the axis instead");
  EXPECT_EQ(f.refused(C{C::RemoveMode{"size", "huge"}}), "there is no mode `size.huge`");
  EXPECT_EQ(f.refused(C{C::RemoveAxis{"shape"}}), "there is no mode axis `shape`");
}

TEST_F(ModeCommands, RemoveAxisDropsEveryPickOfIt) {
  pick(3, "brand", {{"size", "small"}, {"tone", "calm"}});
  // No mode is named, so the pick goes whatever its value: `small` is dropped here although no
  // step mentions it.
  ASSERT_TRUE(f.ds(C{C::RemoveAxis{"size"}}));
  EXPECT_EQ(f.sheet("brand").find("size"), std::string::npos) << f.sheet("brand");
  EXPECT_EQ(binding(3)->modes, (std::vector<std::pair<std::string, std::string>>{{"tone", "calm"}}));
  EXPECT_EQ(f.s.journal.undo_stack.back().label, "Remove mode axis");
}

TEST_F(ModeCommands, RenamesRewritePicks) {
  // The two layers pick different modes, so renaming `large` must change the first and leave the
  // second, while renaming the axis must change both.
  pick(1, "", {{"size", "large"}});
  pick(3, "brand", {{"size", "small"}});
  ASSERT_TRUE(f.ds(C{C::RenameMode{"size", "large", "big"}}));
  // Looks at the key inside the token's value, not at the axis list, to show that uses of the mode
  // are rewritten too.
  EXPECT_NE(f.sheet("default").find("size.big: 12"), std::string::npos) << f.sheet("default");
  EXPECT_EQ(binding(1)->modes, (std::vector<std::pair<std::string, std::string>>{{"size", "big"}}));
  EXPECT_EQ(binding(3)->modes, (std::vector<std::pair<std::string, std::string>>{{"size", "small"}}));
  ASSERT_TRUE(f.ds(C{C::RenameAxis{"size", "scale"}}));
  EXPECT_EQ(binding(1)->modes, (std::vector<std::pair<std::string, std::string>>{{"scale", "big"}}));
  EXPECT_EQ(binding(3)->modes, (std::vector<std::pair<std::string, std::string>>{{"scale", "small"}}));
  // A mode of a built-in axis may be renamed; the axis itself may not.
  EXPECT_EQ(f.refused(C{C::RenameAxis{"theme", "look"}}), "`theme` is a built-in axis: its name is fixed");
  // `tone` is declared only in the brand's sheet, yet it blocks the rename in both.
  EXPECT_EQ(f.refused(C{C::RenameAxis{"scale", "tone"}}), "the mode axis `tone` exists already");
  EXPECT_EQ(f.refused(C{C::RenameAxis{"scale", "2 x"}}), "`2 x` is not a valid name");
  // By now the axis reads `scale: [small, big]`, so `small` is taken and `huge` is unknown.
  EXPECT_EQ(f.refused(C{C::RenameMode{"scale", "big", "small"}}), "`scale` has a `small` mode already");
  EXPECT_EQ(f.refused(C{C::RenameMode{"scale", "huge", "vast"}}), "there is no mode `scale.huge`");
  EXPECT_EQ(f.refused(C{C::RenameAxis{"shape", "form"}}), "there is no mode axis `shape`");
}

TEST_F(ModeCommands, AddAxisGoesToTheDefaultSheet) {
  EXPECT_EQ(f.refused(C{C::AddAxis{"2x", {"a"}}}), "`2x` is not a valid axis name");
  // The new axis would go to the default sheet, which has no `tone`; the brand's declaration alone
  // causes the refusal.
  EXPECT_EQ(f.refused(C{C::AddAxis{"tone", {"a"}}}), "the mode axis `tone` exists already");
  EXPECT_EQ(f.refused(C{C::AddAxis{"shape", {" "}}}), "an axis needs at least one mode, each a plain name");
  EXPECT_EQ(f.refused(C{C::AddAxis{"shape", {"a.b"}}}), "an axis needs at least one mode, each a plain name");
  // Trimming comes before repeats are compared, so `a` and ` a` merge into one mode.
  ASSERT_TRUE(f.ds(C{C::AddAxis{" shape ", {"a", " a", "b"}}}));
  EXPECT_NE(f.sheet("default").find("shape: [a, b]"), std::string::npos) << f.sheet("default");
  // The two `a` entries are not neighbours, so both are kept and the list is written in the order
  // given.
  ASSERT_TRUE(f.ds(C{C::AddAxis{"order", {"a", "b", "a"}}}));
  EXPECT_NE(f.sheet("default").find("order: [a, b, a]"), std::string::npos) << f.sheet("default");
}

TEST(AddAxis, WithoutADefaultSheetMakesIt) {
  // The session starts with a brand's sheet alone, which declares no axes, so the one axis counted
  // at the end is the new one.
  DsFixture f{{{"brand", "ds:v1\n"}}};
  ASSERT_TRUE(f.ds(C{C::AddAxis{"shape", {"round", "square"}}}));
  ASSERT_NE(f.s.design_systems.text("default"), nullptr);
  EXPECT_EQ(props::axes(f.s.design_systems.sheets, {}).size(), 1u);
}

// Choosing a design system and modes for layers and for the canvas.
struct Scope : ModeCommands {};

TEST_F(Scope, LayersTakeTheChoice) {
  ASSERT_TRUE(f.ds(C{C::SetSystem{{Id{1}}, "default"}}));
  EXPECT_EQ(binding(1)->brand, "default");
  ASSERT_TRUE(f.ds(C{C::SetMode{{Id{1}}, "size", "large"}}));
  // Clearing the system empties the brand but must keep the layer's modes; the binding itself goes
  // away once the last pick is cleared too.
  ASSERT_TRUE(f.ds(C{C::SetSystem{{Id{1}}, std::nullopt}}));
  ASSERT_TRUE(binding(1));
  EXPECT_EQ(binding(1)->brand, "");
  EXPECT_EQ(binding(1)->modes, (std::vector<std::pair<std::string, std::string>>{{"size", "large"}}));
  ASSERT_TRUE(f.ds(C{C::SetMode{{Id{1}}, "size", std::nullopt}}));
  EXPECT_EQ(binding(1), nullptr);
  // Element 2 already has this system, so the command succeeds without adding an undo entry.
  const size_t entries = f.s.journal.undo_stack.size();
  ASSERT_TRUE(f.ds(C{C::SetSystem{{Id{2}}, "brand"}}));
  EXPECT_EQ(f.s.journal.undo_stack.size(), entries) << "the same choice changes nothing";
  EXPECT_EQ(f.refused(C{C::SetSystem{{Id{1}}, "acme"}}), "there is no design system `acme`");
  EXPECT_EQ(f.refused(C{C::SetSystem{{Id{9}}, "brand"}}), "no element 0000000000000009");
  // The brand has the tone axis, the default does not: the whole call is refused.
  EXPECT_EQ(f.refused(C{C::SetMode{{Id{3}, Id{1}}, "tone", "calm"}}), "there is no mode `tone.calm` here");
}

TEST_F(Scope, LayersFollowTheirNewSystem) {
  DsFixture g{{{"default", "ds:v1\nopacity.x: 50%\n"}, {"brand", "ds:v1\nopacity.x: 20%\n"}}};
  // Bound while the layer still follows the default sheet, so its opacity starts from 50%.
  // Switching to the brand must recompute the stored value to 0.2, and undo must return it to 0.5.
  g.bind({Id{1}}, PropPath{PathCase::Opacity}, "opacity.x");
  ASSERT_TRUE(g.ds(C{C::SetSystem{{Id{1}}, "brand"}}));
  EXPECT_EQ(g.find(Id{1})->opacity->value, 0.2);
  ASSERT_TRUE(g.s.undo());
  EXPECT_EQ(g.find(Id{1})->opacity->value, 0.5);
}

TEST_F(Scope, TheCanvasKeepsItsChoiceInTheDefaultSheet) {
  // An empty list of layers means the canvas, whose choice is stored as text in the default sheet
  // and not on an element.
  ASSERT_TRUE(f.ds(C{C::SetSystem{{}, "brand"}}));
  EXPECT_NE(f.sheet("default").find("active { brand: brand }\r\n"), std::string::npos) << f.sheet("default");
  EXPECT_EQ(props::canvas_scope(f.s).brand, std::optional<std::string>("brand"));
  ASSERT_TRUE(f.ds(C{C::SetMode{{}, "size", "large"}}));
  EXPECT_EQ(props::canvas_scope(f.s).modes.get("size"), std::optional<std::string_view>("large"));
  // "default" is written as no brand when the page header names none.
  ASSERT_TRUE(f.ds(C{C::SetSystem{{}, "default"}}));
  EXPECT_EQ(props::canvas_scope(f.s).brand, std::nullopt);
  EXPECT_EQ(f.refused(C{C::SetMode{{}, "size", "vast"}}), "there is no mode `size.vast`");
  // Without a default sheet the canvas has nowhere to keep a choice, but a layer stores its own,
  // so the same brand is accepted for element 1 below.
  DsFixture g{{{"brand", BRAND}}};
  EXPECT_EQ(g.refused(C{C::SetSystem{{}, "brand"}}), "there is no default.ds to keep the canvas's design system in");
  ASSERT_TRUE(g.ds(C{C::SetSystem{{Id{1}}, "brand"}}));
}

}  // namespace
}  // namespace pelm::editor::command

namespace pelm::editor::command {
namespace {

// Names from users and the agent: each hostile one is refused before anything changes; a very
// long plain name is written and reads back.
TEST(DsNames, HostileNamesAreRefusedAndLongOnesReadBack) {
  // The names used as the old side below, `color.a`, `size` and `small`, all exist here, so a
  // refusal has to come from the new name and not from a missing old one.
  DsFixture f{{{"default", "ds:v1\nmodes {\n  size: [small, large]\n}\ncolor.a: #FFFFFF\n"}}};
  // Written into a sheet as they are, these could end a string, start a new statement, open a
  // comment or break the encoding. The last has a blank inside, which trimming the ends does not
  // remove.
  for (const std::string bad : {"a\"b", "a\nb: #000", "a//b", "a/*b", "bad\xff", "a b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(f.refused(C{C::Create{bad, "#000000", std::nullopt, std::nullopt}}).empty());
    EXPECT_FALSE(f.refused(C{C::Rename{"color.a", bad}}).empty());
    EXPECT_FALSE(f.refused(C{C::AddMode{"size", bad}}).empty());
    EXPECT_FALSE(f.refused(C{C::RenameMode{"size", "small", bad}}).empty());
    EXPECT_FALSE(f.refused(C{C::AddAxis{bad, {"a"}}}).empty());
    EXPECT_FALSE(f.refused(C{C::AddAxis{"shape", {bad}}}).empty());
    EXPECT_FALSE(f.refused(C{C::RenameAxis{"size", bad}}).empty());
  }
  // 1 << 20 is 1,048,576 characters. The name is plain, so length alone must not get it refused or
  // cut short.
  const std::string long_mode(1 << 20, 'm');
  ASSERT_TRUE(f.ds(C{C::AddMode{"size", long_mode}}));
  // Reads the mode back through the parsed sheets instead of searching the text, and expects the
  // new value last, where it was appended.
  const auto axes = props::axes(f.s.design_systems.sheets, {});
  ASSERT_EQ(axes.size(), 1u);
  EXPECT_EQ(axes[0].values.back(), long_mode);
}

}  // namespace
}  // namespace pelm::editor::command
