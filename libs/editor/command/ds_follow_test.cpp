// Follow-ups across pages: a command on one session leaves a `Followed` record; "Update tokens"
// on a second session that shares the sheet texts brings its page to what the first page got.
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

// `color.accent` is both a token and the prefix of `color.accent.soft`, so the same names can test
// a token rename and a group rename. `opacity.half` has a branch on each axis, so changing a mode
// or an axis also touches a token's text.
constexpr const char* DEFAULT = R"(ds:v1
modes {
  size: [small, large]
  tone: [calm, loud]
}
color.accent: #3366FF
color.accent.soft: #99BBFF
opacity.half {
  $default: 50%,
  size.large: 70%,
  tone.loud: 90%
}
)";

// Two pages alike: each binds the colours and the opacity and picks modes.
struct TwoPages : ::testing::Test {
  DsFixture a{{{"default", DEFAULT}}};
  DsFixture b{{{"default", DEFAULT}}};

  // Gives both pages the same bindings and mode picks, so that each follow-up has something to
  // change on the second page.
  void SetUp() override {
    for (DsFixture* f : {&a, &b}) {
      f->bind({Id{1}}, PropPath::fill(0, props::PaintField{props::PaintCode::Color}), "color.accent");
      f->bind({Id{3}}, PropPath::fill(0, props::PaintField{props::PaintCode::Color}), "color.accent.soft");
      f->bind({Id{1}, Id{3}}, PropPath{PathCase::Opacity}, "opacity.half");
      ASSERT_TRUE(f->ds(C{C::SetMode{{Id{1}}, "size", "large"}}));
      ASSERT_TRUE(f->ds(C{C::SetMode{{Id{2}}, "tone", "loud"}}));
    }
    // The equality checks in `carry` mean something only if the pages start out equal.
    ASSERT_EQ(a.print(), b.print());
    // A copy of the second page's document, taken after the bindings, is what the first page sees
    // as its other page. Later edits of `b` do not reach it.
    auto other = std::make_shared<doc::Document>(b.s.document);
    a.s.other_pages = std::make_shared<session::OtherPages>(
        session::OtherPages{{session::PageSource{session::PageSource::Shared{other}, {}}}});
  }

  // Runs the command on the first page and carries its follow-ups to the second.
  void carry(DsCommand c, const std::vector<DsFollow>& expected) {
    // Counted first, so that the check below proves the command added exactly one record.
    const size_t records = a.s.followed.size();
    auto r = a.ds(std::move(c));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    ASSERT_EQ(a.s.followed.size(), records + 1);
    const session::Followed& f = a.s.followed.back();
    EXPECT_EQ(f.follows, expected);
    // The record carries the origin of the undo entry that the same command pushed, which ties the
    // two together.
    EXPECT_EQ(f.entry, a.s.journal.undo_stack.back().origin);
    const std::string before = b.print();
    // The first argument is the state wanted and the second the state at hand, so the diff holds
    // the texts that `b` lacks.
    auto u = b.ds(C{C::FollowFiles{styles_diff(a.s.design_systems, b.s.design_systems), f.follows}});
    ASSERT_TRUE(u.has_value()) << u.error().message();
    EXPECT_EQ(b.s.journal.undo_stack.back().label, "Update tokens");
    EXPECT_EQ(b.sheets(), a.sheets());
    EXPECT_EQ(b.print(), a.print());
    // One undo must take back the whole update of the page, because it ran as one step.
    ASSERT_TRUE(b.s.undo());
    EXPECT_EQ(b.print(), before);
  }
};

TEST_F(TwoPages, Rename) {
  carry(C{C::Rename{"color.accent", "color.key"}}, {{DsFollow::Renamed{"color.accent", "color.key", false}}});
}
TEST_F(TwoPages, GroupRename) {
  carry(C{C::RenameGroup{"color.accent", "color.key"}}, {{DsFollow::Renamed{"color.accent", "color.key", true}}});
}
TEST_F(TwoPages, DeleteWithDetach) {
  // Layer 1 is bound to the token on each page, which gives 2 layers and 2 bindings, 1 of them on
  // the other page. Layer 3 uses `color.accent.soft` and is not counted.
  EXPECT_EQ(a.refused(C{C::Delete{"color.accent", false}}),
            "`color.accent` is used by 2 layers (2 bindings), 1 of them on 1 other page: detach them to delete it");
  carry(C{C::Delete{"color.accent", true}}, {{DsFollow::Deleted{"color.accent", false}}});
}
TEST_F(TwoPages, RenamedMode) {
  carry(C{C::RenameMode{"size", "large", "big"}}, {{DsFollow::ModeChanged{"size", "large", "big"}}});
}
TEST_F(TwoPages, RemovedAxis) {
  // Two empty modes stand for the whole axis being gone, where a renamed mode names both its old
  // and its new text.
  carry(C{C::RemoveAxis{"tone"}}, {{DsFollow::ModeChanged{"tone", std::nullopt, std::nullopt}}});
}

// Covers both forms of having no other page, an empty list and a null pointer. The second rename
// reverses the first, so its token exists.
TEST_F(TwoPages, NoRecordWithoutOtherPagesOrAfterARefusal) {
  a.s.other_pages = std::make_shared<session::OtherPages>();
  ASSERT_TRUE(a.ds(C{C::Rename{"color.accent", "color.key"}}));
  EXPECT_TRUE(a.s.followed.empty()) << "an empty list of other pages is no other page";
  a.s.other_pages.reset();
  ASSERT_TRUE(a.ds(C{C::Rename{"color.key", "color.accent"}}));
  EXPECT_TRUE(a.s.followed.empty());
}

TEST_F(TwoPages, AdoptingChangesOnlyWhatDiffers) {
  EXPECT_TRUE(styles_diff(a.s.design_systems, b.s.design_systems).empty());
  const size_t entries = b.s.journal.undo_stack.size();
  auto same = adopt_design_systems(b.s, a.s.design_systems);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->empty());
  EXPECT_EQ(b.s.journal.undo_stack.size(), entries);
  // Removing a sheet that is not there counts as no change, just like installing an equal text.
  ASSERT_TRUE(b.ds(C{C::AdoptFiles{{{"default", std::string(DEFAULT)}, {"gone", std::nullopt}}}}));
  EXPECT_EQ(b.s.journal.undo_stack.size(), entries) << "equal texts record nothing";
  ASSERT_TRUE(a.ds(C{C::SetValue{"color.accent", "#000000", std::nullopt}}));
  ASSERT_TRUE(a.ds(C{C::Create{"color.new", "#010101", "extra", std::nullopt}}));
  EXPECT_EQ(styles_diff(a.s.design_systems, b.s.design_systems),
            (SheetEdits{{"default", *a.s.design_systems.text("default")}, {"extra", "ds:v1\ncolor.new: #010101\n"}}));
  // With the arguments swapped, `extra` exists only on the side at hand, so the diff asks for its
  // removal.
  EXPECT_EQ(styles_diff(b.s.design_systems, a.s.design_systems).back(), (SheetEdits::value_type{"extra", std::nullopt}));
  ASSERT_TRUE(adopt_design_systems(b.s, a.s.design_systems));
  EXPECT_EQ(b.s.journal.undo_stack.back().label, "Update tokens");
  EXPECT_EQ(b.print(), a.print());
  // `rfind` from position 0 tests for a prefix: the refusal must begin with the name of the sheet
  // that does not parse.
  EXPECT_EQ(b.refused(C{C::AdoptFiles{{{"default", std::string("ds:v1\nx: (\n")}}}}).rfind("default.ds: ", 0), 0u);
}

}  // namespace
}  // namespace pelm::editor::command
