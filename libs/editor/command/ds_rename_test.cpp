// Renaming and deleting tokens by command: sheets, bindings, follow-ups, counts over other pages
// and the refusals.
#include <gtest/gtest.h>

#include "editor/command/ds_run.h"
#include "editor/command/testing/ds_fixture.h"

namespace pelm::editor::command {
namespace {

using doc::Id;
using props::PathCase;
using props::PropPath;
using session::DsFollow;
using testing::DsFixture;
using C = DsCommand;

// The tests lean on details of this sheet: `color.accent` has a name under it, its line carries a
// comment that a rename must keep, `spacing` is a scale that makes names such as `spacing.md`, and
// `Inter` is a plain value that a token name could collide with.
constexpr const char* DEFAULT = R"(ds:v1
// The default design system.
color.accent: #3366FF   // the accent
color.accent.soft: #99BBFF
color.ink: #111111
opacity.half: 50%
opacity.mid: 60%
spacing: tshirt(number(4, 8))
typography.body: { fontFamily: Inter, fontSize: 16 }
)";
// This sheet refers to a token of the default one and declares `opacity.half` again, so a rename
// has to cross sheets and a delete has two declarations to choose from.
constexpr const char* BRAND = R"(ds:v1
color.link: $color.accent
opacity.half: 40%
)";

// A layer with two fills bound to one colour token.
doc::Element bound_rect(uint64_t id, std::string_view token, int fills) {
  // Fill ids leave room for four fills a layer: layer 1 takes 0x1004 and 0x1005, layer 2 would
  // start at 0x1008. More than four fills would run into the ids of the next layer.
  doc::Element e(Id{id}, doc::ElementKind::Rect{});
  e.size = doc::Size{doc::Dim::Fixed{10}, doc::Dim::Fixed{10}, std::nullopt};
  for (int i = 0; i < fills; ++i)
    e.fills.push_back(doc::FillLayer{
        .id = Id{0x1000 + id * 4 + static_cast<uint64_t>(i)},
        .paint = doc::Paint::Solid{doc::ColorSpec::Token{std::string(token), doc::Color{0x11, 0x11, 0x11, 255}},
                                   std::nullopt}});
  return e;
}

std::shared_ptr<const doc::Document> page_of(std::vector<doc::Element> roots) {
  auto d = std::make_shared<doc::Document>();
  d->roots = std::move(roots);
  return d;
}

// `others` installs one page with an empty body. It binds nothing, but its presence is enough for
// a rename to leave a follow-up; tests that skip the call have no other page to tell.
struct Rename : ::testing::Test {
  DsFixture f{{{"default", DEFAULT}, {"brand", BRAND}}};
  void others() {
    f.s.other_pages = std::make_shared<session::OtherPages>(
        session::OtherPages{{session::PageSource{session::PageSource::Text{"bp:v1\n---\n"}, {}}}});
  }
};

TEST_F(Rename, RenamesEverySheetAndBindingAndLeavesAFollowUp) {
  f.bind({Id{1}, Id{3}}, PropPath::fill(0, props::PaintField{props::PaintCode::Color}), "color.accent");
  others();
  const std::string page = f.print();
  // The blanks around the new name are trimmed before use: the sheets, the bindings and the
  // follow-up below all hold `color.brand` without them.
  ASSERT_TRUE(f.ds(C{C::Rename{"color.accent", " color.brand "}}));
  EXPECT_NE(f.sheet("default").find("color.brand: #3366FF   // the accent\n"), std::string::npos) << f.sheet("default");
  EXPECT_NE(f.sheet("default").find("color.accent.soft"), std::string::npos) << "a single rename keeps the names under it";
  EXPECT_NE(f.sheet("brand").find("color.link: $color.brand"), std::string::npos) << f.sheet("brand");
  for (uint64_t id : {1, 3}) {
    const auto* spec = std::get_if<doc::Paint::Solid>(&f.find(Id{id})->fills[0].paint.v);
    ASSERT_TRUE(spec);
    const auto* t = spec->color.get_if<doc::ColorSpec::Token>();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->token, "color.brand");
  }
  ASSERT_EQ(f.s.followed.size(), 1u);
  EXPECT_EQ(f.s.followed[0].label, "Rename token");
  EXPECT_EQ(f.s.followed[0].follows, (std::vector<DsFollow>{{DsFollow::Renamed{"color.accent", "color.brand", false}}}));
  // The follow-up is tied to the undo entry of the same command through the entry's origin.
  EXPECT_EQ(f.s.followed[0].entry, f.s.journal.undo_stack.back().origin);
  // One undo takes back both sheets and both layers, so the whole rename is a single entry. The
  // sheets are compared as full text, comments and spacing included.
  ASSERT_TRUE(f.s.undo());
  EXPECT_EQ(f.sheet("default"), DEFAULT);
  EXPECT_EQ(f.sheet("brand"), BRAND);
  EXPECT_EQ(f.print(), page);
}

TEST_F(Rename, GroupRenameTakesTheNamesUnderIt) {
  // Only the leading part of each name is replaced: `color.accent` becomes `color.key` and
  // `color.accent.soft` becomes `color.key.soft`.
  ASSERT_TRUE(f.ds(C{C::RenameGroup{"color.accent", "color.key"}}));
  EXPECT_NE(f.sheet("default").find("color.key: #3366FF"), std::string::npos);
  EXPECT_NE(f.sheet("default").find("color.key.soft: #99BBFF"), std::string::npos) << f.sheet("default");
  EXPECT_EQ(f.s.journal.undo_stack.back().label, "Rename group");
  EXPECT_TRUE(f.s.followed.empty()) << "no other pages";
}

// The new name equals the old one once trimmed. The command succeeds, yet it adds no undo entry
// and queues nothing, even with another page present.
TEST_F(Rename, ToItsOwnNameRecordsNothing) {
  const size_t entries = f.s.journal.undo_stack.size();
  others();
  ASSERT_TRUE(f.ds(C{C::Rename{"color.ink", "  color.ink "}}));
  EXPECT_EQ(f.s.journal.undo_stack.size(), entries);
  EXPECT_TRUE(f.s.followed.empty());
}

TEST_F(Rename, Refusals) {
  struct Row {
    DsCommand c;
    std::string message;
  };
  // Messages are compared whole. A group's new name also collides through the names under it:
  // moving `color.accent` to `opacity` is refused because `opacity.half` is declared, though
  // `opacity` itself is not.
  const Row rows[] = {
      {C{C::Rename{"color.ink", "a b"}}, "`a b` is not a valid token name"},
      {C{C::Rename{"nope", "x"}}, "unknown token $nope"},
      {C{C::RenameGroup{"color", "color.brand"}}, "`color.brand` is inside `color`"},
      {C{C::RenameGroup{"color.accent", "opacity"}}, "`opacity.half` exists already (in default)"},
      {C{C::Rename{"color.ink", "color.accent"}}, "`color.accent` exists already (in default)"},
      {C{C::Rename{"spacing.md", "gap"}}, "`spacing.md` is made by `spacing`: rename `spacing` instead"},
      {C{C::Rename{"color.ink", "Inter"}},
       "`Inter` is written as a plain value of `typography.body`: a token of that name would make that value a "
       "reference to it"},
      {C{C::Rename{"opacity.mid", "color.mid"}},
       "`color.mid` would be read as a color token, not a opacity one: a token's type follows its name's family; "
       "keep it under `opacity` (or give it a `$type`)"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.refused(r.c), r.message);
}

// A rename that makes a token refer to itself is caught by the halting check.
TEST(RenameCycle, IsRefusedWithTheCycle) {
  // The sheet declares no `color.c`, so the new name is free and the clash check has nothing to
  // object to. After the rename the line would read `color.c: $color.c`.
  DsFixture f{{{"default", "ds:v1\nb: $color.c\n"}}};
  const std::string m = f.refused(C{C::Rename{"b", "color.c"}});
  EXPECT_NE(m.find("color.c"), std::string::npos) << m;
  EXPECT_NE(m.find("cycle"), std::string::npos) << m;
}

struct Delete : ::testing::Test {
  DsFixture f{{{"default", DEFAULT}, {"brand", BRAND}}};
};

TEST_F(Delete, CountsUsesHereAndOnOtherPages) {
  // This page has one layer with two bound fills. The other pages add layers 5, 6 and 7 with one
  // binding each, and the third page binds only the accent. That gives 4 layers and 5 bindings, 3
  // of the layers on 2 other pages.
  DsFixture g{{{"default", DEFAULT}}, *page_of({bound_rect(1, "color.ink", 2)})};
  g.s.other_pages = std::make_shared<session::OtherPages>(session::OtherPages{{
      {session::PageSource::Shared{page_of({bound_rect(5, "color.ink", 1), bound_rect(6, "color.ink", 1)})}, {}},
      {session::PageSource::Shared{page_of({bound_rect(7, "color.ink", 1), bound_rect(8, "color.accent", 1)})}, {}},
      {session::PageSource::Shared{page_of({bound_rect(9, "color.accent", 1)})}, {}},
  }});
  EXPECT_EQ(g.refused(C{C::Delete{"color.ink", false}}),
            "`color.ink` is used by 4 layers (5 bindings), 3 of them on 2 other pages: detach them to delete it");
  // Detached, this page's layer keeps its colour as a plain one; the other pages follow.
  ASSERT_TRUE(g.ds(C{C::Delete{"color.ink", true}}));
  EXPECT_EQ(g.s.journal.undo_stack.back().label, "Detach and delete token");
  // The second fill is checked because detaching has to reach each binding of a layer, not just
  // its first.
  const auto* solid = std::get_if<doc::Paint::Solid>(&g.find(Id{1})->fills[1].paint.v);
  ASSERT_TRUE(solid);
  EXPECT_EQ(solid->color, (doc::ColorSpec{doc::ColorSpec::Hex{doc::Color{0x11, 0x11, 0x11, 255}}}));
  ASSERT_EQ(g.s.followed.size(), 1u);
  EXPECT_EQ(g.s.followed[0].follows, (std::vector<DsFollow>{{DsFollow::Deleted{"color.ink", false}}}));
}

TEST_F(Delete, UnusedTokensGoWithoutAFollowUpUnlessDetachIsAsked) {
  // This page can be read and holds no binding, so it counts as no use, unlike a page that fails
  // to load.
  f.s.other_pages = std::make_shared<session::OtherPages>(
      session::OtherPages{{session::PageSource{session::PageSource::Text{"bp:v1\n---\n"}, {}}}});
  ASSERT_TRUE(f.ds(C{C::Delete{"color.ink", false}}));
  EXPECT_EQ(f.sheet("default").find("color.ink"), std::string::npos);
  EXPECT_TRUE(f.s.followed.empty());
  // With detach asked for, the follow-up is queued although no use was found on either page.
  ASSERT_TRUE(f.ds(C{C::Delete{"opacity.mid", true}}));
  ASSERT_EQ(f.s.followed.size(), 1u);
}

// A page that cannot be read may still bind the token: it is told about the delete.
TEST_F(Delete, APagePassedOverGetsTheFollowUp) {
  // The path does not exist, so the uses on this page cannot be counted. The delete still goes
  // through without detach, and the follow-up lets the page catch up.
  f.s.other_pages = std::make_shared<session::OtherPages>(session::OtherPages{
      {session::PageSource{session::PageSource::File{"/nonexistent/page.vyx"}, {}}}});
  ASSERT_TRUE(f.ds(C{C::Delete{"color.ink", false}}));
  ASSERT_EQ(f.s.followed.size(), 1u);
  EXPECT_EQ(f.s.followed[0].follows, (std::vector<DsFollow>{{DsFollow::Deleted{"color.ink", false}}}));
}

TEST_F(Delete, OnlyTheFirstDeclarationOfTheChainGoes) {
  // The selection sets the scope the command works in. `opacity.half` is declared in both sheets
  // here; the brand's 40% goes and the default's 50% stays, so the name still resolves.
  f.s.selection.set({Id{3}});
  ASSERT_TRUE(f.ds(C{C::Delete{"opacity.half", false}}));
  EXPECT_EQ(f.sheet("brand").find("opacity.half"), std::string::npos) << f.sheet("brand");
  EXPECT_NE(f.sheet("default").find("opacity.half: 50%"), std::string::npos);
}

TEST_F(Delete, Refusals) {
  // A name made by a scale has no line of its own to remove, so the message points at the scale.
  EXPECT_EQ(f.refused(C{C::Delete{"spacing.md", false}}), "`spacing.md` is made by its scale; delete the scale or reset it");
  EXPECT_EQ(f.refused(C{C::Delete{"nope", false}}), "unknown token $nope");
  // The brand's link refers to the accent; the checks would not tell, so the delete does.
  EXPECT_EQ(f.refused(C{C::Delete{"color.accent", true}}),
            "Token color.link references color.accent, which the active design system does not define");
  // The reference here sits in another token's value, not in a layer. Detaching works on layers,
  // so the message asks for that value to be changed.
  DsFixture g{{{"default", "ds:v1\nprimary: #FF0000\naccent: $primary\n"}}};
  EXPECT_EQ(g.refused(C{C::Delete{"primary", false}}), "`primary` is used by the value of `accent`: change that value first");
  // The binding is to `opacity.mid`, while the delete names the group: uses of the names under a
  // group count against it.
  f.bind({Id{1}}, PropPath{PathCase::Opacity}, "opacity.mid");
  EXPECT_EQ(f.refused(C{C::DeleteGroup{"opacity", false}}),
            "`opacity` is used by 1 layer (1 binding): detach them to delete it");
}

TEST_F(Delete, AGroupGoesFromEverySheetAndUndoes) {
  f.bind({Id{1}}, PropPath{PathCase::Opacity}, "opacity.mid");
  const std::string page = f.print();
  ASSERT_TRUE(f.ds(C{C::DeleteGroup{"opacity", true}}));
  EXPECT_EQ(f.s.journal.undo_stack.back().label, "Delete group");
  EXPECT_EQ(f.sheet("default").find("opacity."), std::string::npos) << f.sheet("default");
  // The layer keeps the value the token had, 60% as 0.6, and loses only the link to the token.
  EXPECT_EQ(f.find(Id{1})->opacity->value, 0.6);
  EXPECT_FALSE(f.find(Id{1})->opacity->token);
  ASSERT_TRUE(f.s.undo());
  EXPECT_EQ(f.sheet("default"), DEFAULT);
  EXPECT_EQ(f.print(), page);
}

}  // namespace
}  // namespace pelm::editor::command
