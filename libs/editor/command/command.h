// The command set: every change a tool, a menu, the inspector, the layers panel or the design
// agent makes to a page is one `Command`, run by the session as one undo step. A command is plain
// data (it names its targets by id and carries every number it needs), so it can be copied,
// previewed again and again over a gesture's base state, and recorded.
//
// The 67 kinds keep a fixed order: kinds 0-8 change only the selection; the others mutate the
// page. `label` is the undo label, `structural` says whether the kind is refused while a gesture
// is open, `changes_rows` whether running it can change the rows of the layers panel.
//
//   Command c{SetField{{id}, FieldValue::Number{0.5}, ElementField::Opacity}};
//   c.label();          // "Set opacity"
//   c.changes_rows();   // false
//   c.kind();           // 17
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "doc/model/element.h"
#include "doc/model/record.h"
#include "editor/command/payloads.h"
#include "editor/props/path.h"
#include "editor/props/value.h"
#include "editor/tool/create.h"
#include "editor/tool/handle.h"

namespace pelm::editor::command {

using Ids = std::vector<doc::Id>;
using XY = std::pair<double, double>;

// A box (x, y, width, height).
struct View {
  double x = 0, y = 0, w = 0, h = 0;
};

// The field of `SetField`.
enum class ElementField : uint8_t {
  X,
  Y,
  Width,
  Height,
  Rotation,
  Opacity,
  Radius,
  Hidden,
  Locked
};

struct FieldNumber {
  double value = 0;
};
struct FieldFlag {
  bool value = false;
};
// The value of `SetField`: a number (tag 0) for the first seven fields, a flag (tag 1) for
// Hidden and Locked.
struct FieldValue {
  using Number = FieldNumber;
  using Flag = FieldFlag;
  std::variant<Number, Flag> v;
};

// The step of `Reorder`: kind 0 forward one, 1 backward one, 2 to front, 3 to back, 4 forward by
// `count`, 5 backward by `count`.
struct ZStep {
  uint32_t kind = 0;
  uint32_t count = 0;
};

// ---- Selection (0-8) ----
struct Select {
  Ids ids;
};
struct SelectAdd {
  Ids ids;
};
struct Deselect {
  Ids ids;
};
struct SelectToggle {
  doc::Id id;
};
struct SelectAll {};
struct SelectNone {};
struct SelectChildren {};
struct SelectParent {};
struct SelectSibling {
  bool next = true;
};
// ---- Geometry (9-15) ----
struct SetPosition {
  doc::Id id;
  double x = 0, y = 0;
};
struct SetSize {
  doc::Id id;
  double width = 0, height = 0;
};
struct SetRotation {
  doc::Id id;
  double degrees = 0;
};
struct MoveBy {
  Ids ids;
  double dx = 0, dy = 0;
};
struct Nudge {
  double dx = 0, dy = 0;
};
struct ResizeBy {
  Ids ids;
  double dx = 0, dy = 0;
  bool proportional = false;
  bool from_center = false;
  transform::Handle handle = transform::Handle::BottomRight;
};
struct RotateBy {
  std::optional<XY> pivot;
  Ids ids;
  double degrees = 0;
};
// ---- Element edits (16-19) ----
struct Rename {
  std::optional<std::string> name;
  doc::Id id;
};
struct SetField {
  Ids ids;
  FieldValue value;
  ElementField field = ElementField::X;
};
struct EditText {
  std::string text;
  std::vector<doc::Span> spans;
  doc::Id id;
};
struct EditPath {
  doc::VectorNetwork network;
  doc::Id id;
  double x = 0, y = 0, width = 0, height = 0;
};
// ---- Structure (20-29) ----
struct Create {
  std::optional<doc::Id> parent;
  std::optional<uint64_t> index;
  std::optional<doc::Id> id;
  std::optional<std::string> name;
  create::Shape shape;
  double x = 0, y = 0, width = 0, height = 0;
};
struct Delete {
  Ids ids;
};
struct Duplicate {
  std::optional<XY> shift;
  std::optional<uint64_t> seed;
  Ids ids;
};
struct Paste {
  std::optional<View> view;
  std::string text;
};
struct PasteHere {
  std::string text;
  double x = 0, y = 0;
};
struct PasteReplace {
  std::string text;
  Ids ids;
};
struct Place {
  std::optional<XY> at;
  std::optional<View> view;
  std::vector<doc::Element> elements;
};
struct Insert {
  std::optional<doc::Id> parent;
  std::optional<uint64_t> index;
  std::vector<doc::Element> roots;
};
struct Restate {
  doc::Box<doc::Element> element;
  doc::Id id;
};
struct UpdateComponents {
  std::vector<std::pair<doc::Id, doc::Element>> masters;
};
struct RenamePage {
  std::vector<std::pair<doc::Id, std::string>> refs;
};
// ---- Properties and tokens (31-34) ----
struct SetProp {
  Ids ids;
  props::Value value;
  props::PropPath path;
};
struct SetProps {
  std::vector<std::tuple<doc::Id, props::PropPath, props::Value>> triples;
};
struct ApplyToken {
  Ids ids;
  std::string token;
  props::PropPath path;
};
struct DetachToken {
  Ids ids;
  props::PropPath path;
};
// ---- Paints and effects (35-46) ----
struct AddPaint {
  std::optional<doc::Paint> paint;
  Ids ids;
  props::PaintStack stack;
};
struct RemovePaint {
  Ids ids;
  uint64_t index = 0;
  props::PaintStack stack;
};
struct MovePaint {
  Ids ids;
  uint64_t from = 0, to = 0;
  props::PaintStack stack;
};
struct SetPaint {
  doc::Paint paint;
  Ids ids;
  uint64_t index = 0;
  props::PaintStack stack;
};
struct SetPaintKind {
  Ids ids;
  uint64_t index = 0;
  props::PaintStack stack;
  uint8_t kind = 0;
};
struct AddEffect {
  Ids ids;
  uint8_t kind = 0;
};
struct RemoveEffect {
  Ids ids;
  props::EffectSlot slot;
};
struct MoveEffect {
  Ids ids;
  props::EffectSlot from, to;
};
struct DuplicatePaint {
  Ids ids;
  uint64_t index = 0;
  props::PaintStack stack;
};
struct DuplicateEffect {
  Ids ids;
  props::EffectSlot slot;
};
struct PasteProperties {
  Ids ids;
  doc::Box<Properties> props;
};
struct SetEffectKind {
  Ids ids;
  props::EffectSlot slot;
  uint8_t kind = 0;
};
// ---- Structure and auto layout (47-60) ----
struct AddAutoLayout {
  Ids ids;
};
struct RemoveAutoLayout {
  Ids ids;
};
struct Group {
  Ids ids;
};
struct Ungroup {
  Ids ids;
};
struct FrameSelection {
  Ids ids;
};
struct Reorder {
  Ids ids;
  ZStep step;
};
struct Reparent {
  std::optional<doc::Id> parent;
  std::optional<uint64_t> index;
  std::optional<XY> shift;
  Ids ids;
};
struct MakeBoolean {
  Ids ids;
  uint8_t op = 0;
};
struct SetBooleanOp {
  Ids ids;
  uint8_t op = 0;
};
struct UseAsMask {
  Ids ids;
};
struct RemoveMask {
  Ids ids;
};
struct Flatten {
  Ids ids;
};
struct Align {
  Ids ids;
  uint8_t side = 0;
};
struct Distribute {
  Ids ids;
  bool vertical = false;
};
// ---- Components, design systems, icons, page (61-66) ----
struct Component {
  ComponentCommand command;
};
struct DesignSystem {
  DsCommand command;
};
struct InsertIcon {
  std::optional<XY> at;
  std::optional<View> view;
  doc::Box<IconSource> source;
  doc::Box<IconLook> look;
};
struct SwapIcon {
  Ids ids;
  doc::Box<IconSource> source;
};
struct DetachIcon {
  Ids ids;
};
struct SetCanvasBackground {
  std::optional<bool> enabled;
};

inline constexpr uint8_t KIND_COUNT = 67;

struct Command {
  std::variant<Select, SelectAdd, Deselect, SelectToggle, SelectAll, SelectNone, SelectChildren,
               SelectParent, SelectSibling, SetPosition, SetSize, SetRotation, MoveBy, Nudge,
               ResizeBy, RotateBy, Rename, SetField, EditText, EditPath, Create, Delete, Duplicate,
               Paste, PasteHere, PasteReplace, Place, Insert, Restate, UpdateComponents, RenamePage,
               SetProp, SetProps, ApplyToken, DetachToken, AddPaint, RemovePaint, MovePaint,
               SetPaint, SetPaintKind, AddEffect, RemoveEffect, MoveEffect, DuplicatePaint,
               DuplicateEffect, PasteProperties, SetEffectKind, AddAutoLayout, RemoveAutoLayout,
               Group, Ungroup, FrameSelection, Reorder, Reparent, MakeBoolean, SetBooleanOp,
               UseAsMask, RemoveMask, Flatten, Align, Distribute, Component, DesignSystem,
               InsertIcon, SwapIcon, DetachIcon, SetCanvasBackground>
      v;

  Command() = default;
  template <class C>
  requires requires(C c) { decltype(v)(std::move(c)); }
  Command(C c) : v(std::move(c)) {}

  // The kind number, 0 to 66, in declaration order.
  uint8_t kind() const { return static_cast<uint8_t>(v.index()); }
  bool is_selection() const { return kind() <= 8; }
  // The undo label.
  std::string label() const { return std::string(label_text()); }
  // The same text, held in static storage.
  std::string_view label_text() const;
  // Whether running the command can change the layer rows.
  bool changes_rows() const;
  // Whether the kind is refused while a gesture transaction is open.
  bool structural() const { return is_structural(kind()); }
  static bool is_structural(uint8_t kind);
};

}  // namespace pelm::editor::command
