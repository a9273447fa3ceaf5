#include <gtest/gtest.h>

#include "base/stack_thread.h"
#include "editor/session/test_doubles.h"

namespace pelm::editor::session {
namespace {

using namespace testing;

// 1 group (2 rect, 3 hidden rect, 4 locked rect, 5 vector), 6 text, 7 locked text, 8 vector.
doc::Document mixed_page() {
  doc::Document page;
  Element g(Id{1}, ElementKind::Group{});
  g.children.push_back(Element(Id{2}, ElementKind::Rect{}));
  g.children.push_back(Element(Id{3}, ElementKind::Rect{}));
  g.children.back().flags.hidden = true;
  g.children.push_back(Element(Id{4}, ElementKind::Rect{}));
  g.children.back().flags.locked = true;
  g.children.push_back(Element(Id{5}, ElementKind::Vector{}));
  page.roots.push_back(std::move(g));
  page.roots.push_back(Element(Id{6}, ElementKind::Text{}));
  page.roots.push_back(Element(Id{7}, ElementKind::Text{}));
  page.roots.back().flags.locked = true;
  page.roots.push_back(Element(Id{8}, ElementKind::Vector{}));
  return page;
}

// Each case sets up one state, presses Enter once and compares the logged hooks and the selection.
// In the group case, 3 is hidden and 4 is locked, so 2 and 5 remain. Locked text 7 skips the text
// hook and has no children to select, so its selection stays.
TEST(Enter, EachState) {
  struct Case {
    const char* name;
    std::function<void(Session&)> setup;
    std::vector<std::string> calls;
    std::vector<Id> selection_after;
  };
  const std::vector<Case> cases = {
      {"pen drawing finishes the path",
       [](Session& s) { s.gesture.kind = GestureKind::Pen; },
       {"pen_enter"},
       {}},
      {"node editing ends", [](Session& s) { s.node_edit = Id{8}; }, {"end_node_edit"}, {}},
      {"one vector: node editing",
       [](Session& s) { s.selection.set(Id{8}); },
       {"begin_node_edit"},
       {Id{8}}},
      {"one text: text editing, all selected",
       [](Session& s) { s.selection.set(Id{6}); },
       {"start_text_edit all"},
       {Id{6}}},
      {"locked text without children: nothing",
       [](Session& s) { s.selection.set(Id{7}); },
       {},
       {Id{7}}},
      {"group: its visible, unlocked children",
       [](Session& s) { s.selection.set(Id{1}); },
       {},
       {Id{2}, Id{5}}},
      {"while text editing: nothing",
       [](Session& s) {
         // Group 1 is selected on purpose: without the early return for text editing, Enter would
         // move the selection to 2 and 5. The drag case below relies on the same contrast.
         s.selection.set(Id{1});
         s.text_element = Id{6};
       },
       {},
       {Id{1}}},
      {"during a drag: nothing",
       [](Session& s) {
         s.selection.set(Id{1});
         s.gesture.kind = GestureKind::Dragging;
       },
       {},
       {Id{1}}},
  };
  for (const Case& c : cases) {
    // A new fixture for each case keeps the call log, selection and modes of one from leaking into
    // the next.
    Fixture f(mixed_page());
    c.setup(f.s);
    (void)f.s.enter();
    EXPECT_EQ(f.modes->calls, c.calls) << c.name;
    EXPECT_EQ(f.s.selection.ids, c.selection_after) << c.name;
    EXPECT_TRUE(f.s.gesture.idle() || f.s.gesture.kind == GestureKind::Dragging) << c.name;
    // Node editing may be on afterwards only in the case that starts it; in particular, the case
    // that ends it must leave it off.
    EXPECT_FALSE(f.s.node_edit && c.calls != std::vector<std::string>{"begin_node_edit"}) << c.name;
  }
}

// The command carries the edited element's id beside its payload, which ties the edit to the text
// editing under way on that element.
Command edit_text(Id id, double to) {
  Command c = command(KIND_EDIT_TEXT, "Edit text", Turn{id, to});
  c.text_element = id;
  return c;
}

// Typing in one element while its editing session lasts makes one entry; the caret spot set on
// it brings the caret back on undo without leaving text editing.
TEST(TextUndo, StaysInTheEditedElementAndPutsTheCaretBack) {
  Fixture f(mixed_page());
  Session& s = f.s;
  s.text_element = Id{6};
  // An arbitrary number, but the marks below must repeat it: mark_caret compares it with the
  // session number kept in the entry's coalesce key.
  s.text_session = 7;
  ASSERT_TRUE(s.execute_at(edit_text(Id{6}, 1), Instant{}));
  s.mark_caret(Id{6}, 7, {0, 0}, {1, 1});
  // Thirty seconds later the edit still joins the first entry, so within one editing session the
  // pause does not split typing.
  ASSERT_TRUE(s.execute_at(edit_text(Id{6}, 2), Instant{} + 30s));
  s.mark_caret(Id{6}, 7, {1, 1}, {2, 2});
  ASSERT_EQ(s.journal.undo_stack.size(), 1u);
  // The start comes from the first mark and the end from the second; the second mark's own start,
  // {1, 1}, is dropped.
  EXPECT_EQ(s.journal.undo_stack[0].text_spot, (TextSpot{Id{6}, {0, 0}, {2, 2}}));

  s.mark_caret(Id{6}, 8, {5, 5}, {6, 6});  // another editing session: ignored
  s.mark_caret(Id{2}, 7, {5, 5}, {6, 6});  // another element: ignored
  EXPECT_EQ(s.journal.undo_stack[0].text_spot, (TextSpot{Id{6}, {0, 0}, {2, 2}}));

  // Undo hands the text editor the spot's start and redo its end, and the editor is resynced
  // rather than closed.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.text_element, Id{6});
  EXPECT_EQ(f.modes->calls, std::vector<std::string>{"resync_text"});
  EXPECT_EQ(f.modes->carets, (std::vector<CaretState>{CaretState{0, 0}}));
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(f.modes->carets.back(), (CaretState{2, 2}));
}

// The only entry is a rotation of 2 while text 6 is being edited, so undo has to close the text
// editor before it can revert the entry.
TEST(TextUndo, InAnotherElementLeavesTextEditingFirst) {
  Fixture f(mixed_page());
  Session& s = f.s;
  ASSERT_TRUE(s.execute_at(set_rotation(Id{2}, 10), Instant{}));
  s.text_element = Id{6};
  s.text_session = 1;
  auto u = s.undo();
  ASSERT_TRUE(u);
  // Leaving added no entry and the stack is not empty: the work is dropped and undo goes on.
  EXPECT_EQ(f.modes->calls, std::vector<std::string>{"leave_text_edit"});
  EXPECT_FALSE(s.text_element);
  EXPECT_TRUE(s.journal.undo_stack.empty());
  EXPECT_EQ(s.journal.redo_stack.size(), 1u);
}

TEST(TextUndo, LeavingThatChangesTheHistoryIsTheWholeStep) {
  Fixture f(mixed_page());
  Session& s = f.s;
  ASSERT_TRUE(s.execute_at(set_rotation(Id{2}, 10), Instant{}));
  ASSERT_TRUE(s.execute_at(set_rotation(Id{8}, 10), Instant{}));
  // Leaving removes the newest entry (an empty new text element, say).
  auto h = std::make_shared<Hooks>(*f.hooks);
  // This replacement also shrinks the undo stack and returns a filled std::any, which the fixture
  // logs as "pay" once it is handed on.
  h->leave_text_edit = [log = f.modes](Session& s) {
    log->calls.push_back("leave_text_edit");
    s.text_element.reset();
    (void)s.journal.pop_undo();
    return std::pair<Update, std::optional<std::any>>{Update{}, std::any(1)};
  };
  s.hooks = h;
  s.text_element = Id{6};
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(f.modes->calls, (std::vector<std::string>{"leave_text_edit", "pay"}));
  // Two entries minus the one that leaving popped. The rotation of 2 is still there and redo is
  // empty, so undo stopped after leaving instead of reverting a second entry.
  EXPECT_EQ(s.journal.undo_stack.size(), 1u);
  EXPECT_TRUE(s.journal.redo_stack.empty());
  // The running byte total must follow an entry that was popped outside the usual undo path.
  EXPECT_EQ(s.journal.bytes, s.journal.sum_of_sizes());
}

// Both modes are set at once, which shows the order of the hooks, and the overlay flag shows that
// their Updates reach the caller.
TEST(Modes, EndModesLeavesTextThenNodeEditing) {
  Fixture f(mixed_page());
  f.s.text_element = Id{6};
  f.s.node_edit = Id{8};
  const Update u = f.s.end_modes();
  EXPECT_EQ(f.modes->calls, (std::vector<std::string>{"end_text_edit", "end_node_edit"}));
  EXPECT_TRUE(u.overlay);
  EXPECT_FALSE(f.s.text_element || f.s.node_edit);
}

TEST(Modes, DesignFileExtension) {
  // Case is ignored, but the length must match, so vyxx and vy fail. In the last row the leading
  // dot makes .vyx a file name without an extension, as std::filesystem defines it.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"/d/Home.vyx", true}, {"/d/Home.VYX", true}, {"/d/Home.Vyx", true}, {"/d/Home.vyxx", false},
      {"/d/Home.vy", false}, {"/d/Home", false},    {"/d/.vyx", false}};
  Fixture f(mixed_page());
  for (const auto& [path, design] : cases) {
    f.s.set_path(std::filesystem::path(path));
    EXPECT_EQ(f.s.is_design_file, design) << path;
    EXPECT_EQ(f.s.clock.path, std::filesystem::path(path));
  }
  // Clearing the path must also clear the flag left over from an earlier design file.
  f.s.set_path(std::nullopt);
  EXPECT_FALSE(f.s.is_design_file);
  EXPECT_FALSE(f.s.clock.path);
}

TEST(Modes, DesignSystemBookkeeping) {
  Fixture f(mixed_page());
  Session& s = f.s;
  s.set_design_systems(*DesignSystems{}.with_files(
      {{"brand", "x: oklch(1, 0.1, 0)\n"}, {"extra", "y: oklch(2, 0.1, 0)\n"}}));
  EXPECT_TRUE(s.unsaved_design_systems().empty());
  // Assigned straight to the field, not through set_design_systems(), which would also refresh the
  // saved list and leave nothing unsaved.
  s.design_systems = *s.design_systems.with_files({{"brand", "x: oklch(3, 0.1, 0)\n"}});
  EXPECT_EQ(s.unsaved_design_systems(), std::vector<std::string>{"brand"});
  EXPECT_EQ(s.design_systems_to_save(), (NamedTexts{{"brand", "x: oklch(3, 0.1, 0)\n"}}));
  // The name comes twice on purpose: the later text must replace the earlier one, or brand would
  // be listed twice or still count as unsaved.
  s.mark_design_systems_saved({{"brand", "old"}, {"brand", "x: oklch(3, 0.1, 0)\n"}});
  EXPECT_EQ(std::ranges::count(s.saved_design_systems, std::string("brand"),
                               &NamedTexts::value_type::first),
            1);
  EXPECT_TRUE(s.unsaved_design_systems().empty());
  // The two pairs named "a" are not neighbours, so stopping at the first match would leave one
  // behind.
  NamedTexts texts{{"a", "1"}, {"b", "2"}, {"a", "3"}, {"c", "4"}};
  remove_named(texts, "a");
  EXPECT_EQ(texts, (NamedTexts{{"b", "2"}, {"c", "4"}}));
}

// The two sides differ in kind, rotation and number of children, so each assertion can tell a
// swapped part from a kept one.
TEST(Modes, SwapInKeepsEachOnesChildren) {
  Element live(Id{1}, ElementKind::Group{});
  live.children.push_back(Element(Id{2}, ElementKind::Rect{}));
  live.rare.mut().rotation = 10;
  Element stored(Id{1}, ElementKind::Frame{});
  stored.rare.mut().rotation = 20;
  swap_in(live, stored);
  EXPECT_EQ(live.rare->rotation, 20);
  EXPECT_TRUE(live.kind.is<ElementKind::Frame>());
  EXPECT_EQ(live.children.size(), 1u);
  EXPECT_EQ(stored.rare->rotation, 10);
  EXPECT_TRUE(stored.children.empty());
}

// The insertion is one step that undo takes out and redo puts back; an element whose parent is
// not in the page goes to the end of the top level instead of being lost.
TEST(Modes, InsertRecordsOneStep) {
  Fixture f(mixed_page());
  Session& s = f.s;
  auto h = std::make_shared<Hooks>(*f.hooks);
  h->mutate = [](Session& s, const Command&, StateMap&, std::vector<Step>& steps) {
    // Element 20 goes into group 1 at index 1, between 2 and 3. No element has the id 404, so 21
    // takes the path for a lost parent and lands after root 8.
    s.insert({Placed{Id{1}, Element(Id{20}, ElementKind::Rect{}), 1},
              Placed{Id{404}, Element(Id{21}, ElementKind::Rect{}), 0}},
             steps);
    return EditorResult<void>{};
  };
  s.hooks = h;
  const std::string before = doc::bl::print(s.document);
  ASSERT_TRUE(s.execute_at(command(27, "Insert", {}), Instant{}));
  f.check(0);
  // Both elements share one Put step, including the one that was rehomed to the top level.
  ASSERT_EQ(s.journal.undo_stack.back().steps.size(), 1u);
  EXPECT_EQ(s.document.roots[0].children[1].id, Id{20});
  EXPECT_EQ(s.document.roots.back().id, Id{21});
  const std::string after = doc::bl::print(s.document);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(doc::bl::print(s.document), before);
  // Redo has to put 21 at the end of the roots again, which works because insert() rewrote its
  // parent and index before recording the step.
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(doc::bl::print(s.document), after);
  f.check(1);
}

// Inside a gesture a command is not recorded: its first states join the gesture's base, so the
// commit records them in the gesture's entry and a cancel undoes them.
TEST(Driver, CommandsDuringAGestureJoinItsBase) {
  Fixture f(mixed_page());
  Session& s = f.s;
  const std::string before = doc::bl::print(s.document);
  // Cancel runs first and must restore the page exactly, since the commit round starts from the
  // same document and compares with the same text.
  for (bool commit : {false, true}) {
    ASSERT_TRUE(s.begin("Move"));
    ASSERT_TRUE(s.preview(move({Id{2}}, 4, 0)));
    ASSERT_TRUE(s.execute_at(set_rotation(Id{6}, 45), Instant{}));
    // The command changed the page under the move preview, so the memo kept for the move must be
    // gone.
    EXPECT_FALSE(s.txn->move_memo);
    // The move touched only 2; 6 is in the base purely because the command changed it.
    EXPECT_TRUE(s.txn->base.contains(Id{6}));
    EXPECT_TRUE(s.journal.undo_stack.empty());
    f.check(0);
    if (!commit) {
      ASSERT_TRUE(s.cancel());
      EXPECT_EQ(doc::bl::print(s.document), before);
    } else {
      ASSERT_TRUE(s.commit_at(Instant{}));
      ASSERT_EQ(s.journal.undo_stack.size(), 1u);
      // One undo has to revert both the move of 2 and the rotation of 6, since they share the
      // gesture's entry.
      ASSERT_TRUE(s.undo());
      EXPECT_EQ(doc::bl::print(s.document), before);
    }
    f.check(1);
  }
}

TEST(Driver, FollowUpsOnlyAfterDesignSystemCommandsWithOtherPages) {
  Fixture f(mixed_page());
  Session& s = f.s;
  auto h = std::make_shared<Hooks>(*f.hooks);
  // The wrapper reports a follow-up for every command and then calls the original mutate, so
  // whether it reaches followed is decided by the driver alone.
  h->mutate = [inner = f.hooks->mutate](Session& s, const Command& c, StateMap& t,
                                        std::vector<Step>& st) {
    s.ds_follow.push_back(DsFollow{DsFollow::Deleted{"brand.x", false}});
    return inner(s, c, t, st);
  };
  s.hooks = h;
  const Command tokens = command(62, "Update tokens", Tokens{"brand", "x: oklch(1, 0.1, 0)\n"});
  ASSERT_TRUE(s.execute_at(tokens, Instant{}));  // no other pages known
  EXPECT_TRUE(s.followed.empty());
  s.other_pages = std::make_shared<OtherPages>(OtherPages{{PageSource{PageSource::Text{"bp:v1\n---\n"}, {}}}});
  ASSERT_TRUE(s.execute_at(set_rotation(Id{2}, 5), Instant{}));
  EXPECT_TRUE(s.followed.empty());  // not a design-system command
  Command again = tokens;
  // The lightness goes from 1 to 2, so the second run is a real change to the text and not a
  // repeat of the first.
  again.payload = Tokens{"brand", "x: oklch(2, 0.1, 0)\n"};
  ASSERT_TRUE(s.execute_at(again, Instant{}));
  ASSERT_EQ(s.followed.size(), 1u);
  EXPECT_EQ(s.followed[0].label, "Update tokens");
  // The follow-up carries the origin of the entry just recorded, which links it to the command
  // that caused it.
  EXPECT_EQ(s.followed[0].entry, s.journal.undo_stack.back().origin);
  EXPECT_EQ(s.followed[0].follows, (std::vector<DsFollow>{DsFollow{DsFollow::Deleted{"brand.x", false}}}));
  EXPECT_TRUE(s.ds_follow.empty());
}

// A page 1,024 levels deep goes through every road of the session on a 1 MiB stack.
TEST(Session, DeepPageOnASmallStack) {
  // A failed ASSERT inside the lambda returns from the lambda only, so this flag is what proves
  // that the body ran to its end.
  bool done = false;
  ASSERT_TRUE(base::run_with_stack(1 << 20, [&] {
    Fixture f(deep_page(1024));
    Session& s = f.s;
    const std::string start = doc::bl::print(s.document);
    ASSERT_EQ(s.index.nodes.size(), 1024u);
    s.selection.set(Id{1024});
    ASSERT_TRUE(s.execute_at(command(13, "Nudge", NudgeBy{1}), Instant{}));
    // Deleting 600 takes everything nested below it along, so 425 of the 1,024 elements go and 599
    // stay.
    ASSERT_TRUE(s.execute_at(delete_ids({Id{600}}), Instant{} + 2s));
    EXPECT_EQ(s.index.nodes.size(), 599u);
    f.park_and_unpark();
    // Two undos, one for the delete and one for the nudge, bring back the starting text; the two
    // redos below end at 599 elements again.
    ASSERT_TRUE(s.undo());
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(doc::bl::print(s.document), start);
    ASSERT_TRUE(s.redo());
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.index.nodes.size(), 599u);
    f.check(0);
    done = true;
  }));
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace pelm::editor::session
