// Undo labels, the structural class and the layer-rows effect of every command kind.
#include <array>

#include "editor/command/command.h"
#include "editor/session/session.h"

namespace pelm::editor::command {
namespace {

// Merges a set of lambdas into one visitor by inheriting their call operators. Overload resolution
// then picks the handler: a lambda naming the exact payload type beats the const auto& one, so the
// generic lambda serves only the kinds without a handler of their own.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// The fixed labels by kind; kinds whose label depends on the payload are handled first.
constexpr std::array<std::string_view, KIND_COUNT> FIXED{"Select",
                                                         "Select",
                                                         "Select",
                                                         "Select",
                                                         "Select",
                                                         "Select",
                                                         "Select",
                                                         "Select",
                                                         "Select",
                                                         "Set position",
                                                         "Set size",
                                                         "Set rotation",
                                                         "Move",
                                                         "Nudge",
                                                         "Resize",
                                                         "Rotate",
                                                         "Rename",
                                                         "",
                                                         "Edit text",
                                                         "Edit path",
                                                         "Create",
                                                         "Delete",
                                                         "Duplicate",
                                                         "Paste",
                                                         "Paste here",
                                                         "Paste to replace",
                                                         "Place",
                                                         "Insert",
                                                         "Edit",
                                                         "Update components",
                                                         "Rename page",
                                                         "",
                                                         "",
                                                         "Apply token",
                                                         "Detach token",
                                                         "",
                                                         "",
                                                         "",
                                                         "",
                                                         "",
                                                         "Add effect",
                                                         "Remove effect",
                                                         "Reorder effects",
                                                         "",
                                                         "Duplicate effect",
                                                         "Paste properties",
                                                         "Edit effect",
                                                         "Add auto layout",
                                                         "Remove auto layout",
                                                         "Group",
                                                         "Ungroup",
                                                         "Frame selection",
                                                         "",
                                                         "Move",
                                                         "",
                                                         "Change boolean",
                                                         "Use as mask",
                                                         "Remove mask",
                                                         "Flatten",
                                                         "",
                                                         "",
                                                         "",
                                                         "",
                                                         "Insert icon",
                                                         "Swap icon",
                                                         "Detach icon",
                                                         "Set canvas background"};

// Indexed by the numeric value of ElementField, so the order here must follow the enumerators. A
// new field needs an entry here, a larger array size and a larger divisor in label_text, which
// wraps the index at 9.
constexpr std::array<std::string_view, 9> FIELD_LABELS{
    "Set X",       "Set Y",      "Set width",      "Set height", "Set rotation",
    "Set opacity", "Set radius", "Set visibility", "Set lock"};

// Two-way choice: a stack that is not strokes takes the fill wording, so region fills are labelled
// as fills.
std::string_view paint_label(const props::PaintStack& s, std::string_view fill,
                             std::string_view stroke) {
  return s.is_strokes() ? stroke : fill;
}

// The property paths whose change can show in the layer rows: visibility, lock, auto-layout
// direction and the element's fills.
bool path_changes_rows(const props::PropPath& p) {
  using props::PathCase;
  // Only the case of the path is compared, not the part of the paint it points to. A change to a
  // fill's colour and one to a fill's numeric parameter both count, while a stroke, gap or
  // rotation path does not.
  return p.kind == PathCase::Hidden || p.kind == PathCase::Locked ||
         p.kind == PathCase::Direction || p.kind == PathCase::Fill ||
         p.kind == PathCase::RegionFill;
}

}  // namespace

// The table follows the order of ComponentKind, and the two equal "Create instance" entries are
// separate kinds, 2 and 3. The modulo keeps the read inside the table for a kind value past the
// end: 16 would give entry 0, "Create component".
std::string_view label(const ComponentCommand& c) {
  static constexpr std::array<std::string_view, 16> LABELS{
      "Create component",    "Create components", "Create instance",   "Create instance",
      "Detach instance",     "Reset overrides",   "Swap instance",     "Change variant",
      "Combine as variants", "Add variant",       "Add property",      "Remove property",
      "Rename property",     "Rename value",      "Set variant value", "Set slot"};
  return LABELS[static_cast<size_t>(c.kind) % LABELS.size()];
}

std::string_view label(const DsCommand& c) {
  // One entry per alternative of the DsCommand variant, in its declaration order, because the
  // lookup goes by c.v.index(). Moving an alternative without moving its label would shift the
  // wording of the ones after it.
  static constexpr std::array<std::string_view, 20> LABELS{
      "Create token",     "Create token",      "Duplicate token",   "Rename token",
      "Rename group",     "Delete token",      "Delete group",      "Edit token",
      "Edit token",       "Edit description",  "Add mode",          "Remove mode",
      "Rename mode",      "Add mode axis",     "Remove mode axis",  "Rename mode axis",
      "Set design system", "Set mode",         "Update tokens",     "Update tokens"};
  // Tested before the table because the index alone cannot tell a plain delete from one that
  // detaches. Only the single-token Delete is looked at; a group delete goes to the table whatever
  // its own flag says.
  if (const auto* d = std::get_if<DsCommand::Delete>(&c.v); d && d->detach)
    return "Detach and delete token";
  return LABELS[c.v.index() % LABELS.size()];
}

// Handlers below cover the kinds whose wording depends on the payload, and the last one reads
// FIXED by kind. The empty strings in FIXED sit at the positions of the kinds handled here, so
// removing a handler would make that command's label blank rather than fail to compile.
std::string_view Command::label_text() const {
  return std::visit(
      Overload{
          [](const SetField& c) { return FIELD_LABELS[static_cast<size_t>(c.field) % 9]; },
          [](const SetProp& c) { return props::label(c.path); },
          [](const SetProps& c) {
            // A batch is named after its first triple alone: a gap write followed by a visibility
            // write reads "Set gap". The empty check must come first, since front() on an empty
            // vector is undefined.
            return c.triples.empty() ? std::string_view("Set property")
                                     : props::label(std::get<1>(c.triples.front()));
          },
          [](const AddPaint& c) { return paint_label(c.stack, "Add fill", "Add stroke"); },
          [](const RemovePaint& c) { return paint_label(c.stack, "Remove fill", "Remove stroke"); },
          [](const MovePaint& c) {
            return paint_label(c.stack, "Reorder fills", "Reorder strokes");
          },
          [](const SetPaint& c) { return paint_label(c.stack, "Edit fill", "Edit stroke"); },
          [](const SetPaintKind& c) { return paint_label(c.stack, "Edit fill", "Edit stroke"); },
          [](const DuplicatePaint& c) {
            return paint_label(c.stack, "Duplicate fill", "Duplicate stroke");
          },
          [](const Reorder& c) {
            // Kinds 4 and 5 share their wording with 0 and 1. Unlike the field table, a value of 6
            // or more does not wrap but falls back to the general word.
            static constexpr std::array<std::string_view, 6> STEPS{
                "Bring forward", "Send backward", "Bring to front",
                "Send to back",  "Bring forward", "Send backward"};
            return c.step.kind < 6 ? STEPS[c.step.kind] : std::string_view("Reorder");
          },
          [](const MakeBoolean& c) {
            // Indexed by the raw op number: 3 gives "Exclude", and 4 or more gives the plain
            // "Boolean".
            static constexpr std::array<std::string_view, 4> OPS{"Union", "Subtract", "Intersect",
                                                                 "Exclude"};
            return c.op < 4 ? OPS[c.op] : std::string_view("Boolean");
          },
          [](const Align& c) {
            // Sides 0 to 2 run left, centre, right, and 3 to 5 run top, centre, bottom; side 4
            // gives "Align vertical centers".
            static constexpr std::array<std::string_view, 6> SIDES{
                "Align left", "Align horizontal centers", "Align right",
                "Align top",  "Align vertical centers",   "Align bottom"};
            return c.side < 6 ? SIDES[c.side] : std::string_view("Align");
          },
          [](const Distribute& c) {
            return c.vertical ? std::string_view("Distribute vertical spacing")
                              : std::string_view("Distribute horizontal spacing");
          },
          [](const Component& c) { return command::label(c.command); },
          [](const DesignSystem& c) { return command::label(c.command); },
          [this](const auto&) { return FIXED[kind()]; },
      },
      v);
}

// Answers in two steps: a list of kinds that change the rows whatever they carry, then a look at
// the payload for kinds where it depends. A kind found in neither gives false, so a new command
// that alters the rows must be added to one of them.
bool Command::changes_rows() const {
  // These numbers are positions in the declaration order, so inserting a kind in the middle shifts
  // them and the ranges must be redone. 0 to 8 are the selection kinds, 16 is Rename, 18 EditText,
  // 20 to 29 run from Create to UpdateComponents, 45 is PasteProperties, 47 to 58 run from
  // AddAutoLayout to Flatten, 61 is Component, and 63 and 64 insert and swap an icon.
  const uint8_t k = kind();
  if (k <= 8 || k == 16 || k == 18 || (k >= 20 && k <= 29) || k == 45 || (k >= 47 && k <= 58) ||
      k == 61 || k == 63 || k == 64)
    return true;
  // Paint commands count unless their stack is strokes, which agrees with path_changes_rows, where
  // fill and region fill paths count and stroke paths do not.
  return std::visit(Overload{
                        [](const SetField& c) {
                          return c.field == ElementField::Hidden || c.field == ElementField::Locked;
                        },
                        [](const SetProp& c) { return path_changes_rows(c.path); },
                        [](const SetProps& c) {
                          // Looks through the whole batch, where the label uses only the first
                          // triple: gap on one element and visibility on another is labelled "Set
                          // gap" and still changes the rows. An empty batch gives false.
                          for (const auto& t : c.triples)
                            if (path_changes_rows(std::get<1>(t))) return true;
                          return false;
                        },
                        [](const AddPaint& c) { return !c.stack.is_strokes(); },
                        [](const RemovePaint& c) { return !c.stack.is_strokes(); },
                        [](const MovePaint& c) { return !c.stack.is_strokes(); },
                        [](const SetPaint& c) { return !c.stack.is_strokes(); },
                        [](const SetPaintKind& c) { return !c.stack.is_strokes(); },
                        [](const DuplicatePaint& c) { return !c.stack.is_strokes(); },
                        [](const auto&) { return false; },
                    },
                    v);
}

// Structural kinds are exactly those an open gesture refuses; the session keeps that list.
bool Command::is_structural(uint8_t k) {
  // Takes a bare kind so the question can be asked without a Command. Forwarding to the session's
  // list keeps one source for the answer, so the class reported here and the refusal during a
  // gesture cannot drift apart.
  return session::refused_during_gesture(k);
}

}  // namespace pelm::editor::command
