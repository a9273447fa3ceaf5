/*
 * Parks sessions and brings them back, checking what survives the trip through page text, what is
 * reset and what is dropped when the text changed in between. Expected values are copied out
 * beforehand, because parking and unparking both consume their argument. The notice cases also
 * open sessions directly, since a notice is produced on opening and has to appear again after
 * unparking.
 */
#include "editor/session/parked.h"

#include <gtest/gtest.h>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "editor/session/test_doubles.h"

namespace pelm::editor::session {
namespace {

using namespace testing;

// Group 1 holds rects 2 and 3, and rect 4 stands beside it at the top level, so 4 can be deleted
// or selected independently of the group.
doc::Document two_groups() {
  doc::Document page;
  Element g(Id{1}, ElementKind::Group{});
  g.children.push_back(Element(Id{2}, ElementKind::Rect{}));
  g.children.push_back(Element(Id{3}, ElementKind::Rect{}));
  page.roots.push_back(std::move(g));
  page.roots.push_back(Element(Id{4}, ElementKind::Rect{}));
  return page;
}

TEST(Parked, PageHistoryAndSettingsComeBack) {
  Fixture f(two_groups());
  Session& s = f.s;
  ASSERT_TRUE(s.execute_at(set_rotation(Id{2}, 30), Instant{}));
  ASSERT_TRUE(s.execute_at(delete_ids({Id{4}}), Instant{} + 2s));
  // Id 99 names no element, and 3 before 2 is not page order, so the later checks show both the
  // pruning and the kept order.
  s.selection.set(std::vector<Id>{Id{3}, Id{99}, Id{2}});
  s.entered = Id{1};
  s.expanded.insert(Id{1});
  s.set_path("/tmp/nowhere/Home.VYX");
  s.tool = TOOL_TEXT;
  s.tool_settings.snap_distance = 9;
  s.set_design_systems(*DesignSystems{}.with_files({{"brand", "x: oklch(1, 0.1, 0)\n"}}));
  // Set by hand without a real save; parking has to carry the number across as it is.
  s.clock.saved_rev = 1;
  // From here on the session gets unfinished work: a gesture, a text edit and an open move. None
  // of it may be left after unparking.
  s.gesture.kind = GestureKind::Dragging;
  s.text_element = Id{2};
  const std::string before_drag = doc::bl::print(s.document);
  ASSERT_TRUE(s.begin("Move"));
  ASSERT_TRUE(s.preview(move({Id{3}}, 5, 5)));
  // Proves that the preview really changed the page; without this, the text check after parking
  // would pass even if nothing had been cancelled.
  ASSERT_NE(doc::bl::print(s.document), before_drag);
  // Plain copies, because `park` empties the session's journal and moves its clock away.
  const uint64_t bytes = s.journal.bytes, rev = s.clock.rev, next = s.clock.next_rev;
  const auto ds = s.design_systems.files;
  const uint64_t generation = s.design_systems.generation;

  Parked p = park(std::move(s));
  // One entry for the rotation and one for the deletion; the cancelled move adds none.
  EXPECT_EQ(p.journal.undo_stack.size(), 2u);
  EXPECT_EQ(p.selection, (std::vector<Id>{Id{3}, Id{2}}));  // the cancelled drag pruned 99
  // The text edit has to be ended through the mode hooks, exactly once and with no other call.
  EXPECT_EQ(f.modes->calls, std::vector<std::string>{"end_text_edit"});
  EXPECT_EQ(p.text, before_drag);  // the drag was cancelled before printing

  auto back = unpark(std::move(p), std::make_shared<doc::layout::testing::FakeMeasurer>(), f.hooks);
  ASSERT_TRUE(back);
  Session& b = *back;
  EXPECT_EQ(b.selection.ids, (std::vector<Id>{Id{3}, Id{2}}));
  EXPECT_EQ(b.entered, Id{1});
  EXPECT_TRUE(b.expanded.contains(Id{1}));
  EXPECT_TRUE(b.is_design_file);
  EXPECT_EQ(b.tool, TOOL_TEXT);
  // Worked out from the restored tool, as the record holds no cursor.
  EXPECT_EQ(b.cursor, 4u);
  EXPECT_EQ(b.tool_settings.snap_distance, 9);
  EXPECT_EQ(b.journal.bytes, bytes);
  EXPECT_EQ(b.clock.rev, rev);
  EXPECT_EQ(b.clock.next_rev, next);
  EXPECT_EQ(b.clock.saved_rev, 1u);
  EXPECT_EQ(b.design_systems.files, ds);
  EXPECT_EQ(b.design_systems.generation, generation);
  EXPECT_TRUE(b.unsaved_design_systems().empty());
  EXPECT_FALSE(b.txn);
  EXPECT_FALSE(b.text_element);
  EXPECT_TRUE(b.gesture.idle());

  // Undo works across parking: the deleted element and the turned one come back.
  ASSERT_TRUE(b.undo());
  EXPECT_TRUE(b.index.get(Id{4}));
  ASSERT_TRUE(b.undo());
  // The node is looked up again because the undo before it put an element back, which can shift
  // positions.
  EXPECT_FALSE(b.index.element(b.document, *b.index.get(Id{2}))->rare->rotation);
  // Both edits are undone, so the revision is again the one from before the first edit.
  EXPECT_EQ(b.clock.rev, 0u);
}

// The text is exchanged while parked for a page with only rects 4 and 2. Group 1 is gone, so no
// container is entered, and the selection 3, 4, 2 shrinks to 4, 2 with its order kept.
TEST(Parked, SelectionAndEnteredContainerThatAreGoneAreDropped) {
  Fixture f(two_groups());
  f.s.entered = Id{1};
  f.s.selection.set(std::vector<Id>{Id{3}, Id{4}, Id{2}});
  Parked p = park(std::move(f.s));
  doc::Document other;
  other.roots.push_back(Element(Id{4}, ElementKind::Rect{}));
  other.roots.push_back(Element(Id{2}, ElementKind::Rect{}));
  p.text = doc::bl::print(other);
  auto back = unpark(std::move(p), std::make_shared<doc::layout::testing::FakeMeasurer>(), f.hooks);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->entered);
  EXPECT_EQ(back->selection.ids, (std::vector<Id>{Id{4}, Id{2}}));
}

// A parked text that no longer parses gives the error and the record itself back, history and
// all, so the project can keep the page and offer its text for recovery.
TEST(Parked, UnparsableTextKeepsTheRecord) {
  Fixture f(two_groups());
  ASSERT_TRUE(f.s.execute_at(set_rotation(Id{2}, 30), Instant{}));
  // The error message is expected to name this path, which reaches it through the parked clock.
  f.s.set_path("/d/Home.vyx");
  Parked p = park(std::move(f.s));
  // Broken only after parking, so the record still carries the history of a good page.
  p.text = "bp:1\n\x01 this is not a page (\n";
  // Copied because `p` is moved into the call; on failure the record can be read only through the
  // error.
  const std::string text = p.text;
  auto back = unpark(std::move(p), std::make_shared<doc::layout::testing::FakeMeasurer>(), f.hooks);
  ASSERT_FALSE(back);
  EXPECT_NE(back.error().error.message().find("/d/Home.vyx"), std::string::npos)
      << back.error().error.message();
  EXPECT_EQ(back.error().parked.text, text);
  EXPECT_EQ(back.error().parked.journal.undo_stack.size(), 1u);
  EXPECT_EQ(back.error().parked.clock.rev, 1u);
}

// Tries none, one and several cycles: zero gives no notice, one has its own wording and three puts
// the number in the message.
TEST(Parked, CycleNoticesSingularAndPlural) {
  doc::Document page;
  Element master(Id{1}, ElementKind::Frame{});
  // Marks the only element as a component, so the session opens a page with component data.
  master.rare.mut().component.mut().comp = true;
  page.roots.push_back(std::move(master));
  for (const auto& [cycles, notice] : std::vector<std::pair<uint64_t, std::optional<std::string>>>{
           {0, std::nullopt},
           {1, "An instance contains its own component: it is left as stored"},
           {3, "3 instances contain their own component: they are left as stored"}}) {
    auto hooks = std::make_shared<Hooks>();
    // A stub supplies the count, so the page needs no real cycle. The number is captured by value
    // and does not depend on the loop's binding.
    hooks->component_cycles = [n = cycles](const Session&) { return n; };
    Session s = Session::open(page, std::make_shared<doc::layout::testing::FakeMeasurer>(), hooks);
    EXPECT_EQ(s.notice, notice) << cycles;
  }
}

// Two rows of one id: the page reads and lays out as stored, and opening it (or bringing it back
// from its text) names the id and the line of its second row. Nothing is rewritten.
TEST(Parked, RepeatedIdsAreNamedWithTheirLine) {
  const std::string text =
      "bp:v1\n"
      "---\n"
      "00000000000000a1 fr s(200,100)\n"
      "  00000000000000b2 r p(10,10) s(20,20)\n"
      "  // a comment line\n"
      "  00000000000000b2 r p(100,10) s(20,20)\n"
      "00000000000000c3 r s(5,5)\n";
  auto page = doc::bl::parse(text);
  ASSERT_TRUE(page) << page.error().to_string();
  const auto measurer = std::make_shared<doc::layout::testing::FakeMeasurer>();
  Session s = Session::open(*page, measurer, std::make_shared<Hooks>());
  EXPECT_EQ(s.notice, "element id 00000000000000b2 is repeated on line 6: ids must be unique within a page");
  // The print matches the source to the letter, with the comment line and both rows of the
  // repeated id.
  EXPECT_EQ(doc::bl::print(s.document), text);
  Parked p = park(std::move(s));
  // The notice is not part of the record, so it can only come back by being found again in the
  // parsed text.
  auto back = unpark(std::move(p), measurer, std::make_shared<Hooks>());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->notice, "element id 00000000000000b2 is repeated on line 6: ids must be unique within a page");

  // A page with unique ids opens without a notice.
  auto clean = doc::bl::parse("bp:v1\n---\n00000000000000a1 fr s(10,10)\n  00000000000000b2 r s(2,2)\n");
  ASSERT_TRUE(clean);
  EXPECT_EQ(Session::open(*clean, measurer, std::make_shared<Hooks>()).notice, std::nullopt);
  // Without a printable row to point at, the id alone is named.
  EXPECT_EQ(first_repeated_id(doc::Document{}, {Id{7}, Id{3}}), (RepeatedId{Id{3}, std::nullopt}));
  // The id is padded to 16 digits, so 3 ends a row of zeros, and the words about the line are left
  // out when there is none.
  EXPECT_EQ(repeated_id_notice({Id{3}, std::nullopt}),
            "element id 0000000000000003 is repeated: ids must be unique within a page");
}

}  // namespace
}  // namespace pelm::editor::session
