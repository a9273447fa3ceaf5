/*
 * Runs editor commands against a small sample document and checks what they change, what they
 * refuse and what they record. Accepted edits go through `run_table`, which runs one command on a
 * fresh fixture, calls the row's check, then undoes and redoes it and compares printed pages.
 * Refused commands go through `expect_refused`, which compares the session before and after, so
 * many cases can share one fixture. The remaining tests call `edit` directly, cover commands that
 * change nothing, try very long id lists and follow the selection.
 */
#include <gtest/gtest.h>

#include <limits>

#include "editor/command/execute.h"
#include "editor/command/testing/fixture.h"

namespace pelm::editor::command {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
using testing::Fixture;

// Numbers the checks must refuse; the messages expected below spell them NaN, inf and -inf.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Two nodes and one edge, with only the second node's x left open. That makes network(2e9) and
// network(NaN) bad in a single coordinate, so the expected message can name node x.
doc::VectorNetwork network(double x) {
  doc::VectorNetwork n;
  n.nodes.push_back(doc::VNode{0, 0, 0, std::nullopt, std::nullopt});
  n.nodes.push_back(doc::VNode{1, x, 5, std::nullopt, std::nullopt});
  n.edges.push_back(doc::VEdge{0, 0, 1, {1, 1}, {0, 0}, false, {false, false}});
  return n;
}

// 1 frame (child 2 rect "Box"), 3 auto layout (child 4 rect, in flow), 5 text, 6 vector,
// 7 instance of a master on page "Other", 8 rect with per-corner radii and smoothing, 9 hidden
// rect, 10 locked rect.
doc::Document sample() {
  doc::Document page;
  Element frame(Id{1}, ElementKind::Frame{});
  frame.position = doc::Position{doc::Coord::Value{10}, doc::Coord::Center{}};
  Element box(Id{2}, ElementKind::Rect{});
  box.name = "Box";
  frame.children.push_back(std::move(box));
  page.roots.push_back(std::move(frame));
  Element al(Id{3}, ElementKind::AutoLayout{});
  al.children.emplace_back(Id{4}, ElementKind::Rect{});
  page.roots.push_back(std::move(al));
  doc::TextStyle style;
  style.content = "hello";
  page.roots.emplace_back(Id{5}, ElementKind::Text{style});
  page.roots.emplace_back(Id{6}, ElementKind::Vector{network(10)});
  doc::Instance inst;
  inst.canvas = "Other";
  page.roots.emplace_back(Id{7}, ElementKind::Instance{inst});
  Element corners(Id{8}, ElementKind::Rect{});
  // Four different corners, one naming "r.sm", plus smoothing: a uniform radius must replace all
  // the corners and keep the 0.6.
  corners.radius = doc::CornerRadius{
      doc::Radii::PerCorner{{doc::Bound<double>{1}, doc::Bound<double>{2}, doc::Bound<double>{3},
                             doc::Bound<double>{4, "r.sm"}}},
      0.6};
  page.roots.push_back(std::move(corners));
  Element hidden(Id{9}, ElementKind::Rect{});
  hidden.flags.hidden = true;
  page.roots.push_back(std::move(hidden));
  Element locked(Id{10}, ElementKind::Rect{});
  locked.flags.locked = true;
  page.roots.push_back(std::move(locked));
  return page;
}

// The value comes last here, unlike in SetField's own member order. Neither helper checks that the
// value suits the field, which the refusal tests rely on to pass a number for Hidden or a flag for
// X.
SetField field(Ids ids, ElementField f, double v) {
  return SetField{std::move(ids), {FieldValue::Number{v}}, f};
}
SetField flag(Ids ids, ElementField f, bool v) {
  return SetField{std::move(ids), {FieldValue::Flag{v}}, f};
}

// A refused command leaves the print, selection, journal and revision as they were.
void expect_refused(Fixture& f, const Command& c, std::string_view message) {
  const std::string before = f.print();
  const std::vector<Id> selection = f.s.selection.ids;
  const size_t entries = f.s.journal.undo_stack.size();
  const uint64_t rev = f.s.clock.rev;
  auto r = f.run(c);
  // ASSERT returns from this helper only; the calling test goes on with its next case. It also
  // guards `r.error()`, which needs a result without a value.
  ASSERT_FALSE(r.has_value()) << message;
  EXPECT_EQ(r.error().message(), message);
  EXPECT_EQ(f.print(), before) << message;
  EXPECT_EQ(f.s.selection.ids, selection);
  EXPECT_EQ(f.s.journal.undo_stack.size(), entries);
  EXPECT_EQ(f.s.clock.rev, rev);
}

TEST(Mutate, ElementEditRefusals) {
  Fixture f(sample());
  // A non-empty selection, so that a refusal which cleared it would be noticed.
  f.s.selection.set(Id{2});
  // One fixture serves all rows because a refusal changes nothing. Unknown id 99 prints as
  // hexadecimal 63. The byte strings are invalid UTF-8 in different ways: an overlong form, a byte
  // that never occurs, and a three-byte sequence cut after two. In the RenamePage rows the first
  // pair is valid, so they also prove that it is not applied before the second is refused.
  const std::pair<Command, std::string_view> cases[] = {
      {Rename{"x", Id{99}}, "no element 0000000000000063"},
      {Rename{"bad \xc0\xaf", Id{2}}, "name takes a different kind of value"},
      {EditText{"x", {}, Id{2}}, "text content takes a different kind of value"},
      {EditText{"\xff", {}, Id{5}}, "text content takes a different kind of value"},
      {EditText{"ok", {doc::Span{.text = "\xe2\x82"}}, Id{5}},
       "text content takes a different kind of value"},
      {EditText{"x", {}, Id{99}}, "no element 0000000000000063"},
      {EditPath{network(1), Id{2}, 0, 0, 1, 1}, "path takes a different kind of value"},
      {EditPath{network(2e9), Id{6}, 0, 0, 1, 1},
       "node x must be a finite number in range, not 2000000000"},
      {EditPath{network(NaN), Id{6}, 0, 0, 1, 1},
       "node x must be a finite number in range, not NaN"},
      {EditPath{network(1), Id{6}, 0, 0, -1, 1}, "width must be a finite number in range, not -1"},
      {EditPath{network(1), Id{6}, INF, 0, 1, 1}, "x must be a finite number in range, not inf"},
      {EditPath{network(1), Id{6}, 0, 0, 1, 1e9 + 1},
       "height must be a finite number in range, not 1000000001"},
      {RenamePage{{{Id{7}, "A"}, {Id{99}, "B"}}}, "no element 0000000000000063"},
      {RenamePage{{{Id{7}, "A"}, {Id{2}, "B"}}},
       "a page reference on an element that is not an instance is not available here"},
      {SetPosition{Id{2}, 1e9 + 1, 0}, "x must be a finite number in range, not 1000000001"},
      {SetPosition{Id{2}, 0, -INF}, "y must be a finite number in range, not -inf"},
      {SetPosition{Id{99}, 0, 0}, "no element 0000000000000063"},
      {SetRotation{Id{2}, NaN}, "rotation must be a finite number in range, not NaN"},
      {SetRotation{Id{99}, 0}, "no element 0000000000000063"},
  };
  for (const auto& [c, message] : cases) expect_refused(f, c, message);
  // Element 2 is a rectangle and cannot take children; the next insert reuses id 5, and the
  // restate gives element 2 a replacement with id 3.
  expect_refused(f, Insert{Id{2}, std::nullopt, {Element(Id{50}, ElementKind::Rect{})}},
                 "element 0000000000000002 cannot hold children");
  expect_refused(f, Insert{std::nullopt, std::nullopt, {Element(Id{5}, ElementKind::Rect{})}},
                 "id 0000000000000005 is already in use");
  expect_refused(f, Restate{Element(Id{3}, ElementKind::Rect{}), Id{2}},
                 "restating an element under another id is not available here");
  // The network check names handles too.
  doc::VectorNetwork bad = network(1);
  // The nodes stay valid and one handle is infinite, so the message can come only from the handle
  // check.
  bad.edges[0].hb.first = -INF;
  expect_refused(f, EditPath{bad, Id{6}, 0, 0, 1, 1},
                 "handle must be a finite number in range, not -inf");
}

TEST(Mutate, SetFieldRefusals) {
  Fixture f(sample());
  // In the first row id 2 is valid and stands before the unknown 99, so it must stay unedited as
  // well. The flag rows aim at number fields, and the rows for Hidden and Locked do the reverse.
  // Opacity is refused here for NaN but not for a value such as -3, which is clamped.
  const std::pair<Command, std::string_view> cases[] = {
      {field({Id{2}, Id{99}}, ElementField::X, 1), "no element 0000000000000063"},
      {flag({Id{2}}, ElementField::X, true), "X / Y takes a different kind of value"},
      {flag({Id{2}}, ElementField::Height, true), "W / H takes a different kind of value"},
      {flag({Id{2}}, ElementField::Rotation, true), "rotation takes a different kind of value"},
      {flag({Id{2}}, ElementField::Opacity, true), "opacity takes a different kind of value"},
      {flag({Id{2}}, ElementField::Radius, true), "radius takes a different kind of value"},
      {field({Id{2}}, ElementField::Hidden, 1), "hidden takes a different kind of value"},
      {field({Id{2}}, ElementField::Locked, 1), "locked takes a different kind of value"},
      {field({Id{2}}, ElementField::X, 2e9), "x must be a finite number in range, not 2000000000"},
      {field({Id{2}}, ElementField::Y, NaN), "y must be a finite number in range, not NaN"},
      {field({Id{2}}, ElementField::Width, -1), "width must be a finite number in range, not -1"},
      {field({Id{2}}, ElementField::Rotation, INF),
       "rotation must be a finite number in range, not inf"},
      {field({Id{2}}, ElementField::Opacity, NaN),
       "opacity must be a finite number in range, not NaN"},
      {field({Id{2}}, ElementField::Radius, -0.5),
       "radius must be a finite number in range, not -0.5"},
  };
  for (const auto& [c, message] : cases) expect_refused(f, c, message);
}

struct Edit {
  Command c;
  std::function<void(const Fixture&)> check;
};

// Every command of this family: it changes what it should, undo prints the page exactly as
// before, redo exactly as after.
void run_table(const std::vector<Edit>& edits) {
  for (size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(i);
    // A fresh fixture per row keeps rows independent: each starts from the same page, and the last
    // undo entry is the row's own.
    Fixture f(sample());
    const std::string before = f.print();
    auto r = f.run(edits[i].c);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    edits[i].check(f);
    const std::string after = f.print();
    // Each row must change the printed page. Commands that leave it alone belong in
    // UnchangedContentRecordsNothing, where no undo entry is expected.
    EXPECT_NE(after, before);
    EXPECT_EQ(f.s.journal.undo_stack.back().label, edits[i].c.label());
    ASSERT_TRUE(f.s.undo().has_value());
    EXPECT_EQ(f.print(), before);
    ASSERT_TRUE(f.s.redo().has_value());
    EXPECT_EQ(f.print(), after);
    // The result must also survive being written and read: parsing the print and printing again
    // has to give the same text.
    auto reread = doc::bl::parse(after);
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(doc::bl::print(*reread), after);
  }
}

// Works only for an element that has a position with a plain number as x; both dereferences rely
// on it.
double x_of(const Element* e) {
  return e->position->x.get_if<doc::Coord::Value>()->value;
}

TEST(Mutate, ElementEditsUndoAndRedoExactly) {
  // 3 << 20 is 3,145,728 bytes, to show that a very long name is stored, undone and redone whole.
  // The row's check captures it by reference, so it has to outlive `run_table`.
  const std::string big(3 << 20, 'n');
  std::vector<Edit> edits = {
      {Rename{"Card", Id{2}}, [](const Fixture& f) { EXPECT_EQ(f.find(Id{2})->name, "Card"); }},
      {Rename{"", Id{2}}, [](const Fixture& f) { EXPECT_FALSE(f.find(Id{2})->name); }},
      {Rename{std::nullopt, Id{2}}, [](const Fixture& f) { EXPECT_FALSE(f.find(Id{2})->name); }},
      {Rename{big, Id{2}}, [&](const Fixture& f) { EXPECT_EQ(f.find(Id{2})->name, big); }},
      {EditText{"bye", {doc::Span{.text = "by", .bold = true}}, Id{5}},
       [](const Fixture& f) {
         const Element* e = f.find(Id{5});
         EXPECT_EQ(e->kind.get_if<ElementKind::Text>()->style->content, "bye");
         ASSERT_EQ(e->spans.size(), 1u);
         EXPECT_TRUE(e->spans[0].bold);
       }},
      {EditPath{network(20), Id{6}, 1.23456, 2, 30.00001, 5},
       [](const Fixture& f) {
         const Element* e = f.find(Id{6});
         EXPECT_EQ(e->kind.get_if<ElementKind::Vector>()->network->nodes[1].x, 20);
         // 1.23456 rounds up to 1.2346 and the width of 30.00001 down to 30. Element 6 had no
         // position, so the edit creates one.
         EXPECT_EQ(x_of(e), 1.2346);
         EXPECT_EQ(e->size->w.get_if<doc::Dim::Fixed>()->value, 30);
       }},
      {RenamePage{{{Id{7}, "Library"}}},
       [](const Fixture& f) {
         EXPECT_EQ(f.find(Id{7})->kind.get_if<ElementKind::Instance>()->instance->canvas,
                   "Library");
       }},
      {RenamePage{{{Id{7}, ""}}},
       [](const Fixture& f) {
         EXPECT_FALSE(f.find(Id{7})->kind.get_if<ElementKind::Instance>()->instance->canvas);
       }},
      {SetPosition{Id{1}, 3.00004, -7},
       [](const Fixture& f) { EXPECT_EQ(x_of(f.find(Id{1})), 3); }},
      {SetRotation{Id{2}, -30}, [](const Fixture& f) { EXPECT_EQ(f.find(Id{2})->rare->rotation, 330); }},
      {SetCanvasBackground{true},
       [](const Fixture& f) { EXPECT_EQ(f.s.document.header.background_enabled, true); }},
      {Insert{
           Id{1}, 0, {Element(Id{50}, ElementKind::Rect{}), Element(Id{51}, ElementKind::Rect{})}},
       [](const Fixture& f) {
         // At index 0 the new elements go ahead of child 2, and the selection moves to both in the
         // order given.
         EXPECT_EQ(f.find(Id{1})->children.front().id, Id{50});
         EXPECT_EQ(f.s.selection.ids, (Ids{Id{50}, Id{51}}));
       }},
      {Restate{[] {
                 Element e(Id{2}, ElementKind::Rect{});
                 e.name = "Again";
                 return e;
               }(),
               Id{2}},
       [](const Fixture& f) { EXPECT_EQ(f.find(Id{2})->name, "Again"); }},
  };
  run_table(edits);
}

TEST(Mutate, SetFieldChangesUndoAndRedoExactly) {
  // Unusual input that is accepted also appears here: 765 degrees becomes 45, and opacity -3 is
  // clamped to 0 and stored, since only 1 means no opacity.
  std::vector<Edit> edits = {
      // X keeps the stored y (here centred); y on an element without a position starts x at 0.
      {field({Id{1}}, ElementField::X, 5.55555),
       [](const Fixture& f) {
         EXPECT_EQ(x_of(f.find(Id{1})), 5.5556);
         EXPECT_TRUE(f.find(Id{1})->position->y.is<doc::Coord::Center>());
       }},
      {field({Id{2}, Id{4}}, ElementField::Y, 8),
       [](const Fixture& f) {
         // Both ids are in one command: skipping element 4 neither refuses it nor stops the edit
         // of element 2.
         EXPECT_EQ(x_of(f.find(Id{2})), 0);
         EXPECT_FALSE(f.find(Id{4})->position) << "in flow: left alone";
       }},
      {field({Id{2}}, ElementField::Rotation, 720 + 45),
       [](const Fixture& f) { EXPECT_EQ(f.find(Id{2})->rare->rotation, 45); }},
      {field({Id{2}}, ElementField::Opacity, 0.123456),
       [](const Fixture& f) { EXPECT_EQ(f.find(Id{2})->opacity->value, 0.1235); }},
      {field({Id{2}}, ElementField::Opacity, -3),
       [](const Fixture& f) { EXPECT_EQ(f.find(Id{2})->opacity->value, 0); }},
      {field({Id{8}}, ElementField::Radius, 12.5),
       [](const Fixture& f) {
         const doc::CornerRadius& r = *f.find(Id{8})->radius;
         ASSERT_TRUE(r.radii.is<doc::Radii::Uniform>());
         EXPECT_EQ(r.radii.get_if<doc::Radii::Uniform>()->radius, (doc::Bound<double>{12.5}));
         EXPECT_EQ(r.smooth, 0.6);
       }},
      {flag({Id{2}, Id{9}}, ElementField::Hidden, true),
       [](const Fixture& f) { EXPECT_TRUE(f.find(Id{2})->flags.hidden); }},
      {flag({Id{2}}, ElementField::Locked, true),
       [](const Fixture& f) { EXPECT_TRUE(f.find(Id{2})->flags.locked); }},
  };
  run_table(edits);
}

TEST(Mutate, UnchangedContentRecordsNothing) {
  // The last four rows repeat what the sample stores: 9 is already hidden, 2 is named Box, the
  // header has no background setting and 7 refers to Other.
  const Command same[] = {
      field({Id{2}}, ElementField::Rotation, 720),        // no rotation stays none
      field({Id{2}}, ElementField::Rotation, 359.99996),  // rounds to 360: none
      field({Id{2}}, ElementField::Opacity, 1.5),         // clamped to 1: none
      field({Id{2}}, ElementField::Radius, 0),            // no radius settings: none kept
      field({Id{4}}, ElementField::X, 50),                // in flow
      field({}, ElementField::X, 50),                     // no ids
      flag({Id{9}}, ElementField::Hidden, true),
      Rename{"Box", Id{2}},
      SetCanvasBackground{std::nullopt},
      RenamePage{{{Id{7}, "Other"}}},
  };
  for (const Command& c : same) {
    Fixture f(sample());
    const std::string before = f.print();
    auto r = f.run(c);
    ASSERT_TRUE(r.has_value()) << c.label();
    // Success alone is not enough: a recorded entry without a change would make the user's next
    // undo appear to do nothing.
    EXPECT_TRUE(r->empty()) << c.label();
    EXPECT_TRUE(f.s.journal.undo_stack.empty()) << c.label();
    EXPECT_EQ(f.print(), before);
  }
}

TEST(Mutate, EditKeepsTheFirstStateAndNoChildren) {
  Fixture f(sample());
  const uint64_t frame = *f.s.index.get(Id{1});
  const Element original = *f.find(Id{1});
  session::StateMap before;
  // `edit` returns whether the content changed, so the third call, which sets 20 again, gives
  // false.
  EXPECT_TRUE(edit(f.s, before, frame, [](Element& e) { e.rare.mut().rotation = 10.0; }));
  EXPECT_TRUE(edit(f.s, before, frame, [](Element& e) { e.rare.mut().rotation = 20.0; }));
  EXPECT_FALSE(edit(f.s, before, frame, [](Element& e) { e.rare.mut().rotation = 20.0; }));
  // Two changes leave one entry, holding the state before the first: no rotation, not 10. Its
  // children are left out, while the live element still has its child.
  ASSERT_EQ(before.size(), 1u);
  EXPECT_FALSE(before.at(Id{1})->rare->rotation.has_value());
  EXPECT_TRUE(before.at(Id{1})->children.empty());
  EXPECT_EQ(f.find(Id{1})->children.size(), 1u);
  EXPECT_EQ(f.find(Id{1})->rare->rotation, 20.0);
  // Unchanged content records nothing.
  session::StateMap none;
  EXPECT_FALSE(edit(f.s, none, *f.s.index.get(Id{2}), [](Element&) {}));
  EXPECT_TRUE(none.empty());
  // Writing the saved state back must leave the live children alone. The saved copy has none, so
  // replacing them would lose child 2 and fail the comparison.
  session::write(*f.s.index.element_mut(f.s.document, frame), *before.at(Id{1}));
  EXPECT_EQ(*f.find(Id{1}), original);

  // Through a command: two edits of one instance undo to the state before the first.
  Fixture g(sample());
  const std::string start = g.print();
  // Both pairs name element 7: A is written, then B, and a single undo has to pass over A and
  // return to Other.
  ASSERT_TRUE(g.run(RenamePage{{{Id{7}, "A"}, {Id{7}, "B"}}}).has_value());
  EXPECT_EQ(g.find(Id{7})->kind.get_if<ElementKind::Instance>()->instance->canvas, "B");
  ASSERT_TRUE(g.s.undo().has_value());
  EXPECT_EQ(g.print(), start);
}

TEST(Mutate, LaterKindsAreNotAvailableYet) {
  // Kinds whose operations come with later work; each entry leaves this list when it lands.
  const Ids ids{Id{2}};
  // Where ids are given they name an existing element, so the refusal comes from the command kind
  // and not from an unknown id.
  const Command later[] = {
      Duplicate{std::nullopt, std::nullopt, ids},
      UpdateComponents{},
      PasteProperties{ids, {}},
      AddAutoLayout{ids},
      RemoveAutoLayout{ids},
      Group{ids},
      Ungroup{ids},
      FrameSelection{ids},
      Reorder{ids, {2, 0}},
      Reparent{std::nullopt, std::nullopt, std::nullopt, ids},
      MakeBoolean{ids, 2},
      SetBooleanOp{ids, 1},
      UseAsMask{ids},
      RemoveMask{ids},
      Flatten{ids},
      Align{ids, 4},
      Distribute{ids, true},
      Component{{ComponentKind::SetSlot}},
  };
  Fixture f(sample());
  for (const Command& c : later) expect_refused(f, c, c.label() + " is not available here");
}

TEST(Mutate, MillionIdListsFailOnTheFirstUnknownId) {
  Fixture f(sample());
  Ids ids;
  ids.reserve(1'000'000);
  for (uint64_t i = 0; i < 1'000'000; ++i) ids.push_back(Id{1 + i % 10});
  // 12345 is 3039 in hexadecimal. The second unknown id, 777, comes later in the list and must not
  // be the one reported.
  ids[600'000] = Id{12345};
  ids[700'000] = Id{777};
  expect_refused(f, Delete{ids}, "no element 0000000000003039");
  // Hidden also gets a number, the wrong kind of value, but ids are resolved before the value is
  // looked at.
  expect_refused(f, field(ids, ElementField::Hidden, 1), "no element 0000000000003039");
  expect_refused(f, Select{ids}, "no element 0000000000003039");
  // Both unknown ids are replaced by known ones. The list still repeats each element about 100,000
  // times and names children beside their parents, and the delete must cope with both.
  ids[600'000] = Id{2};
  ids[700'000] = Id{3};
  auto r = f.run(Delete{ids});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(f.s.document.roots.empty());
}

TEST(Selection, SelectionKinds) {
  Fixture f(sample());
  // Select with the current selection: empty update; a change asks for overlay and rows.
  auto u = f.run(Select{{Id{2}}});
  ASSERT_TRUE(u.has_value());
  EXPECT_FALSE(u->inspector);
  EXPECT_TRUE(u->overlay && u->rows);
  EXPECT_TRUE(f.run(Select{{Id{2}}})->empty());
  EXPECT_TRUE(f.s.journal.undo_stack.empty());
  // Toggle always reports a change.
  EXPECT_FALSE(f.run(SelectToggle{Id{2}})->empty());
  EXPECT_TRUE(f.s.selection.ids.empty());
  EXPECT_FALSE(f.run(SelectToggle{Id{2}})->empty());
  EXPECT_EQ(f.s.selection.ids, Ids{Id{2}});
  // Add appends new ids once, in order; deselect ignores unknown ids.
  ASSERT_TRUE(f.run(SelectAdd{{Id{5}, Id{2}, Id{6}, Id{5}}}).has_value());
  EXPECT_EQ(f.s.selection.ids, (Ids{Id{2}, Id{5}, Id{6}}));
  ASSERT_TRUE(f.run(Deselect{{Id{5}, Id{99}}}).has_value());
  EXPECT_EQ(f.s.selection.ids, (Ids{Id{2}, Id{6}}));
  // Children of leaves: nothing changes.
  EXPECT_TRUE(f.run(SelectChildren{})->empty());
  // Element 6 is at the top level and has no parent, so only the parent of 2 is selected.
  ASSERT_TRUE(f.run(SelectParent{}).has_value());
  EXPECT_EQ(f.s.selection.ids, Ids{Id{1}});
  ASSERT_TRUE(f.run(SelectChildren{}).has_value());
  EXPECT_EQ(f.s.selection.ids, Ids{Id{2}});
  // Select all: the top level without hidden and locked elements.
  ASSERT_TRUE(f.run(SelectNone{}).has_value());
  EXPECT_TRUE(f.run(SelectNone{})->empty());
  ASSERT_TRUE(f.run(SelectAll{}).has_value());
  // Hidden 9 and locked 10 are left out; 2 and 4 are missing because they are not at the top
  // level.
  EXPECT_EQ(f.s.selection.ids, (Ids{Id{1}, Id{3}, Id{5}, Id{6}, Id{7}, Id{8}}));
  // Siblings run front-most first: with nothing selected, next picks the front-most pickable
  // element; from the last candidate it wraps to the first.
  ASSERT_TRUE(f.run(SelectNone{}).has_value());
  // Front-most means last in document order: 10 is locked and 9 hidden, so 8 is the first
  // candidate. 1 is the last, which is why next from 1 gives 8 and previous from 8 gives 1.
  ASSERT_TRUE(f.run(SelectSibling{true}).has_value());
  EXPECT_EQ(f.s.selection.ids, Ids{Id{8}});
  ASSERT_TRUE(f.run(Select{{Id{1}}}).has_value());
  ASSERT_TRUE(f.run(SelectSibling{true}).has_value());
  EXPECT_EQ(f.s.selection.ids, Ids{Id{8}});
  ASSERT_TRUE(f.run(SelectSibling{false}).has_value());
  EXPECT_EQ(f.s.selection.ids, Ids{Id{1}});
  // A hidden anchor still counts as itself.
  ASSERT_TRUE(f.run(Select{{Id{9}}}).has_value());
  // Counted from the place 9 has in the order, the next element behind it is 8.
  ASSERT_TRUE(f.run(SelectSibling{true}).has_value());
  EXPECT_EQ(f.s.selection.ids, Ids{Id{8}});
  expect_refused(f, Select{{Id{2}, Id{99}}}, "no element 0000000000000063");
  expect_refused(f, SelectAdd{{Id{99}}}, "no element 0000000000000063");
  expect_refused(f, SelectToggle{Id{99}}, "no element 0000000000000063");
}

TEST(Selection, LeavingTheEditedTextEndsEditing) {
  Fixture f(sample());
  ASSERT_TRUE(f.run(Select{{Id{5}}}).has_value());
  f.s.text_element = Id{5};
  f.s.text_session = 1;
  // Selecting the edited element again is no change and must not end editing.
  EXPECT_TRUE(f.run(Select{{Id{5}}})->empty());
  EXPECT_EQ(f.s.text_element, Id{5});
  ASSERT_TRUE(f.run(Select{{Id{6}}}).has_value());
  EXPECT_FALSE(f.s.text_element.has_value());
  EXPECT_EQ(f.s.selection.ids, Ids{Id{6}});
}

}  // namespace
}  // namespace pelm::editor::command
