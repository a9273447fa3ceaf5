/*
 * Checks the label, structural class and layer-rows flag of the commands against a hand-written
 * table, then checks that an open gesture turns the structural ones away. Both tests draw on the
 * same table(), whose first KIND_COUNT rows must stand in declaration order because the first test
 * compares position with kind. Rows after those cover payloads that alter an answer and may come
 * in any order. The expected texts are written out again here rather than taken from the code
 * under test, so a changed label must be changed in both places.
 */
#include <gtest/gtest.h>

#include "editor/command/command.h"
#include "editor/command/testing/fixture.h"

namespace pelm::editor::command {
namespace {

using doc::Id;
using props::PaintStack;
using props::PathCase;
using props::PropPath;

// One command with the answers expected of it. The members are filled by position in table(), so
// their order matters, and swapping the two flags would still compile.
struct Row {
  Command c;
  std::string_view label;
  // Whether an open gesture refuses the command; the second test uses it to choose which rows to
  // run.
  bool structural;
  // Expected result of changes_rows(), and of the same flag in the wrapped record.
  bool rows;
};

PaintStack fills() {
  return PaintStack{PaintStack::Fills{}};
}
PaintStack strokes() {
  return PaintStack{PaintStack::Strokes{}};
}
// A stack that is neither plain fills nor strokes, used to show that region paint takes the fill
// wording and changes the rows.
PaintStack regions() {
  return PaintStack{props::Regions{props::Regions::One{2}}};
}

// Every kind once in declaration order, then the payloads that change a label or the rows flag.
std::vector<Row> table() {
  // The labels and flags do not depend on which elements are named, so a single id serves the rows
  // that need a list.
  const Ids ids{Id{1}};
  std::vector<Row> t = {
      {Select{ids}, "Select", false, true},
      {SelectAdd{ids}, "Select", false, true},
      {Deselect{ids}, "Select", false, true},
      {SelectToggle{Id{1}}, "Select", false, true},
      {SelectAll{}, "Select", false, true},
      {SelectNone{}, "Select", false, true},
      {SelectChildren{}, "Select", false, true},
      {SelectParent{}, "Select", false, true},
      {SelectSibling{true}, "Select", false, true},
      {SetPosition{}, "Set position", false, false},
      {SetSize{}, "Set size", false, false},
      {SetRotation{}, "Set rotation", false, false},
      {MoveBy{}, "Move", false, false},
      {Nudge{}, "Nudge", false, false},
      {ResizeBy{}, "Resize", false, false},
      {RotateBy{}, "Rotate", false, false},
      {Rename{}, "Rename", false, true},
      {SetField{ids, {}, ElementField::X}, "Set X", false, false},
      {EditText{}, "Edit text", false, true},
      {EditPath{}, "Edit path", false, false},
      {Create{}, "Create", true, true},
      {Delete{}, "Delete", true, true},
      {Duplicate{}, "Duplicate", true, true},
      {Paste{}, "Paste", true, true},
      {PasteHere{}, "Paste here", true, true},
      {PasteReplace{}, "Paste to replace", true, true},
      {Place{}, "Place", true, true},
      {Insert{}, "Insert", true, true},
      {Restate{}, "Edit", false, true},
      {UpdateComponents{}, "Update components", true, true},
      {RenamePage{}, "Rename page", false, false},
      {SetProp{ids, {}, PathCase::Opacity}, "Set opacity", false, false},
      {SetProps{}, "Set property", false, false},
      {ApplyToken{}, "Apply token", false, false},
      {DetachToken{}, "Detach token", false, false},
      {AddPaint{std::nullopt, ids, fills()}, "Add fill", false, true},
      {RemovePaint{ids, 0, fills()}, "Remove fill", false, true},
      {MovePaint{ids, 0, 1, fills()}, "Reorder fills", false, true},
      {SetPaint{{}, ids, 0, fills()}, "Edit fill", false, true},
      {SetPaintKind{ids, 0, fills(), 1}, "Edit fill", false, true},
      {AddEffect{}, "Add effect", false, false},
      {RemoveEffect{}, "Remove effect", false, false},
      {MoveEffect{}, "Reorder effects", false, false},
      {DuplicatePaint{ids, 0, fills()}, "Duplicate fill", false, true},
      {DuplicateEffect{}, "Duplicate effect", false, false},
      {PasteProperties{}, "Paste properties", false, true},
      {SetEffectKind{}, "Edit effect", false, false},
      {AddAutoLayout{}, "Add auto layout", true, true},
      {RemoveAutoLayout{}, "Remove auto layout", false, true},
      {Group{}, "Group", true, true},
      {Ungroup{}, "Ungroup", true, true},
      {FrameSelection{}, "Frame selection", true, true},
      {Reorder{ids, {0, 0}}, "Bring forward", true, true},
      {Reparent{}, "Move", true, true},
      {MakeBoolean{ids, 0}, "Union", true, true},
      {SetBooleanOp{}, "Change boolean", false, true},
      {UseAsMask{}, "Use as mask", true, true},
      {RemoveMask{}, "Remove mask", true, true},
      {Flatten{}, "Flatten", true, true},
      {Align{ids, 0}, "Align left", false, false},
      {Distribute{ids, false}, "Distribute horizontal spacing", false, false},
      {Component{{ComponentKind::CreateComponent}}, "Create component", true, true},
      {DesignSystem{{DsCommand::Create{}}}, "Create token", false, false},
      {InsertIcon{}, "Insert icon", true, true},
      {SwapIcon{}, "Swap icon", false, true},
      {DetachIcon{}, "Detach icon", false, false},
      {SetCanvasBackground{}, "Set canvas background", true, false},
  };
  // SetField by field.
  const std::pair<ElementField, std::string_view> fields[] = {
      {ElementField::Y, "Set Y"},
      {ElementField::Width, "Set width"},
      {ElementField::Height, "Set height"},
      {ElementField::Rotation, "Set rotation"},
      {ElementField::Opacity, "Set opacity"},
      {ElementField::Radius, "Set radius"}};
  // X is missing from this list because the SetField row in the main table already covers it. Both
  // flags are false for these six fields; visibility and lock follow separately because they
  // change the rows.
  for (const auto& [f, l] : fields) t.push_back({SetField{ids, {}, f}, l, false, false});
  t.push_back({SetField{ids, {}, ElementField::Hidden}, "Set visibility", false, true});
  t.push_back({SetField{ids, {}, ElementField::Locked}, "Set lock", false, true});
  // SetProp and SetProps by path.
  t.push_back({SetProp{ids, {}, PathCase::Hidden}, "Set visibility", false, true});
  t.push_back({SetProp{ids, {}, PathCase::Locked}, "Set lock", false, true});
  // Direction changes the rows although it belongs to layout, unlike Gap, which is false when
  // written alone.
  t.push_back({SetProp{ids, {}, PathCase::Direction}, "Set direction", false, true});
  // This row and the next point at different parts of a paint, a colour and a parameter, to show
  // that the part makes no difference to the label or the flag.
  t.push_back({SetProp{ids, {}, PropPath::fill(0, props::PaintField::of(props::PaintCode::Color))},
               "Edit fill", false, true});
  t.push_back({SetProp{ids, {}, PropPath::region_fill({}, 0, props::PaintField::param(1))},
               "Edit fill", false, true});
  t.push_back(
      {SetProp{ids, {}, PropPath::stroke(0, props::StrokeField::of(props::StrokeCode::Width))},
       "Edit stroke", false, false});
  // The label comes from the first triple and the rows flag from the second: Gap gives "Set gap",
  // while Hidden makes the flag true. Checking only the first triple for rows would fail here.
  t.push_back({SetProps{{{Id{1}, PathCase::Gap, {}}, {Id{2}, PathCase::Hidden, {}}}}, "Set gap",
               false, true});
  t.push_back({SetProps{{{Id{1}, PathCase::Rotation, {}}}}, "Set rotation", false, false});
  // Paint stacks: region fills count as fills; strokes do not change rows.
  t.push_back({AddPaint{std::nullopt, ids, regions()}, "Add fill", false, true});
  // The stroke rows repeat the paint commands above with only the stack changed, so the wording
  // and the rows flag must both turn on the stack.
  t.push_back({AddPaint{std::nullopt, ids, strokes()}, "Add stroke", false, false});
  t.push_back({RemovePaint{ids, 0, strokes()}, "Remove stroke", false, false});
  t.push_back({MovePaint{ids, 0, 1, strokes()}, "Reorder strokes", false, false});
  t.push_back({SetPaint{{}, ids, 0, strokes()}, "Edit stroke", false, false});
  t.push_back({SetPaintKind{ids, 0, strokes(), 0}, "Edit stroke", false, false});
  t.push_back({DuplicatePaint{ids, 0, strokes()}, "Duplicate stroke", false, false});
  // Z-order steps, boolean ops, align sides, distribute.
  const std::string_view steps[] = {"Bring forward", "Send backward", "Bring to front",
                                    "Send to back",  "Bring forward", "Send backward"};
  // Starts at 1 because step kind 0 is in the main table. The second number of the step stays at 3
  // throughout, as the label reads only the kind.
  for (uint32_t k = 1; k < 6; ++k) t.push_back({Reorder{ids, {k, 3}}, steps[k], true, true});
  const std::string_view ops[] = {"Union", "Subtract", "Intersect", "Exclude"};
  // Op 0, the union, is already in the main table, as are side 0 and component kind 0 for the
  // loops below.
  for (uint8_t op = 1; op < 4; ++op) t.push_back({MakeBoolean{ids, op}, ops[op], true, true});
  const std::string_view sides[] = {"Align left", "Align horizontal centers", "Align right",
                                    "Align top",  "Align vertical centers",   "Align bottom"};
  for (uint8_t side = 1; side < 6; ++side)
    t.push_back({Align{ids, side}, sides[side], false, false});
  t.push_back({Distribute{ids, true}, "Distribute vertical spacing", false, false});
  // Component and design-system commands by kind; the token delete with its detach flag.
  const std::string_view comp[] = {
      "Create component",    "Create components", "Create instance",   "Create instance",
      "Detach instance",     "Reset overrides",   "Swap instance",     "Change variant",
      "Combine as variants", "Add variant",       "Add property",      "Remove property",
      "Rename property",     "Rename value",      "Set variant value", "Set slot"};
  // The numeric cast walks the enumerators in order, so a reordered ComponentKind shows up as a
  // label mismatch.
  for (uint8_t k = 1; k < 16; ++k)
    t.push_back({Component{{static_cast<ComponentKind>(k)}}, comp[k], true, true});
  const std::string_view ds[] = {
      "Create token",     "Create token",     "Duplicate token",   "Rename token",
      "Rename group",     "Delete token",     "Delete group",      "Edit token",
      "Edit token",       "Edit description", "Add mode",          "Remove mode",
      "Rename mode",      "Add mode axis",    "Remove mode axis",  "Rename mode axis",
      "Set design system", "Set mode",        "Update tokens",     "Update tokens"};
  const DsCommand kinds[] = {
      {DsCommand::Create{}},         {DsCommand::CreateFrom{}}, {DsCommand::Duplicate{}},
      {DsCommand::Rename{}},         {DsCommand::RenameGroup{}}, {DsCommand::Delete{}},
      {DsCommand::DeleteGroup{}},    {DsCommand::SetValue{}},   {DsCommand::ClearMode{}},
      {DsCommand::SetDescription{}}, {DsCommand::AddMode{}},    {DsCommand::RemoveMode{}},
      {DsCommand::RenameMode{}},     {DsCommand::AddAxis{}},    {DsCommand::RemoveAxis{}},
      {DsCommand::RenameAxis{}},     {DsCommand::SetSystem{}},  {DsCommand::SetMode{}},
      {DsCommand::AdoptFiles{}},     {DsCommand::FollowFiles{}}};
  for (size_t k = 1; k < 20; ++k) {
    // Confirms that the alternative at position k of kinds really has index k, so a failure here
    // points to the order of the variant and not to a wrong label.
    EXPECT_EQ(static_cast<size_t>(kinds[k].kind()), k);
    t.push_back({DesignSystem{kinds[k]}, ds[k], false, false});
  }
  // The detach flag changes only the wording; the structural and rows answers stay those of a
  // design-system command.
  t.push_back({DesignSystem{{DsCommand::Delete{"a", true}}}, "Detach and delete token", false, false});
  // The group delete keeps its label whatever the flag.
  t.push_back({DesignSystem{{DsCommand::DeleteGroup{"a", true}}}, "Delete group", false, false});
  return t;
}

// Each row is checked twice, once on the command itself and once on its wrapped record, so a field
// that wrap() fails to carry over is caught as well.
TEST(CommandSet, LabelsStructuralClassAndRows) {
  const std::vector<Row> t = table();
  // Guards the main table: a kind added without a row in its place makes the positions after it
  // disagree. Reading t[k] needs at least KIND_COUNT rows.
  for (size_t k = 0; k < KIND_COUNT; ++k) EXPECT_EQ(t[k].c.kind(), k) << "declaration order";
  for (const Row& r : t) {
    // Many rows share a label, such as the nine "Select" ones, so the kind number is put in front
    // to tell which one failed.
    SCOPED_TRACE(std::to_string(r.c.kind()) + " " + std::string(r.label));
    EXPECT_EQ(r.c.label(), r.label);
    EXPECT_EQ(r.c.structural(), r.structural);
    // The line above compares with the literal in the row; this one compares the static form with
    // the session's own list, so neither can change unnoticed.
    EXPECT_EQ(Command::is_structural(r.c.kind()), session::refused_during_gesture(r.c.kind()));
    EXPECT_EQ(r.c.changes_rows(), r.rows);
    const session::Command w = wrap(r.c);
    EXPECT_EQ(w.kind, r.c.kind());
    EXPECT_EQ(w.label, r.label);
    EXPECT_EQ(w.changes_rows, r.rows);
  }
}

// Runs the commands against a real session with a gesture left open, so the refusal is seen to
// happen and not just read from a flag.
TEST(CommandSet, StructuralKindsAreRefusedDuringAGesture) {
  doc::Document page;
  page.roots.emplace_back(Id{1}, doc::ElementKind::Rect{});
  page.roots.emplace_back(Id{2}, doc::ElementKind::Frame{});
  testing::Fixture f(std::move(page));
  // Nothing ends this gesture, so it covers the loop and the edits after it. A refused command
  // must leave it open too, or the next structural row would no longer be refused.
  ASSERT_TRUE(f.s.begin("Move").has_value());
  const std::string before = f.print();
  for (const Row& r : table()) {
    if (!r.structural) continue;
    auto u = f.run(r.c);
    // Stops the test on success, because reading error() from a result that holds a value is
    // undefined.
    ASSERT_FALSE(u.has_value()) << r.label;
    EXPECT_EQ(u.error().message(), "a transaction is open");
    // Together with the selection check below, this shows that the refusal comes before any
    // effect: the page prints the same and nothing becomes selected, even for commands that create
    // elements.
    EXPECT_EQ(f.print(), before);
    EXPECT_TRUE(f.s.selection.ids.empty());
  }
  // A non-structural edit and the selection kinds still run.
  ASSERT_TRUE(f.run(SetPosition{Id{1}, 5, 6}).has_value());
  // A changed page proves that the edit took effect inside the gesture, not merely that it
  // returned success.
  EXPECT_NE(f.print(), before);
  auto sel = f.run(Select{{Id{2}}});
  ASSERT_TRUE(sel.has_value());
  // The selection was empty until now, so finding exactly element 2 shows that the selection
  // command ran while the gesture was open.
  EXPECT_EQ(f.s.selection.ids, std::vector<Id>{Id{2}});
}

}  // namespace
}  // namespace pelm::editor::command
