// The in-place rich-text editor of one text element: the text as a `RichText`, a selection
// (anchor and head), the input method's marked text, a pending style for the next typed text,
// and the state of a mouse drag. Editing operations (`EditOp`) produce a complete new editor
// plus a stamp of what changed (`Edit`); caret moves, clicks, drags and selection setters change
// the editor in place. The result is written back into the element as content and spans.
//
//   TextEditor ed = *TextEditor::from_element(element, spec);
//   ed.click(geo, 1, /*extend=*/false, x, y);
//   if (auto e = ed.edit(EditOp{EditOp::Insert{"hi"}}, &geo)) {
//     bool merge = e->stamp.continues(last_stamp);   // undo grouping
//     ed.apply(std::move(e->editor));
//     if (e->changed) ed.write_to(element);
//   }
//   ed.move_caret(CaretMove::WordLeft, /*extend=*/true, geo);
//
// Positions are byte offsets into the editor's text and always land on character boundaries:
// every incoming position (stale selections, input-method ranges, points outside the text) is
// clamped and moved down to one. UTF-16 positions appear only in the input-method queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "doc/model/element.h"
#include "text/edit/geometry.h"
#include "text/edit/rich.h"
#include "text/layout/text_spec.h"

namespace pelm::text {

struct Selection {
  size_t anchor = 0;
  size_t head = 0;        // where the caret is
  bool upstream = false;  // a caret exactly at a soft wrap stays at the end of the upper line

  // (smaller, larger) of anchor and head.
  ByteRange range() const;
  bool empty() const { return anchor == head; }
  friend bool operator==(const Selection&, const Selection&) = default;
};

enum class DragUnit : uint8_t { Character, Word, Paragraph };
enum class DeleteUnit : uint8_t { Character, Word, Line };
enum class CaretMove : uint8_t {
  Left,
  Right,
  WordLeft,
  WordRight,
  LineStart,
  LineEnd,
  Up,
  Down,
  DocStart,
  DocEnd
};

using Utf16Range = std::pair<size_t, size_t>;

struct EditOp {
  struct Insert {
    std::string text;
  };
  struct Newline {};
  struct Paste {
    std::string text;
  };
  struct DeleteBackward {
    DeleteUnit unit = DeleteUnit::Character;
  };
  struct DeleteForward {
    DeleteUnit unit = DeleteUnit::Character;
  };
  struct Style {
    StyleChange change;
  };
  struct ToggleBold {};
  struct ToggleItalic {};
  struct ToggleUnderline {};
  struct ToggleStrike {};
  // The input method inserts or commits text (over `range`, else the marked text or selection).
  struct ReplaceText {
    std::optional<Utf16Range> range;
    std::string text;
  };
  // The input method sets marked text; `selected` is within the marked text.
  struct MarkText {
    std::optional<Utf16Range> range;
    std::optional<Utf16Range> selected;
    std::string text;
  };
  struct Unmark {};
  struct CancelCompose {};
  std::variant<Insert, Newline, Paste, DeleteBackward, DeleteForward, Style, ToggleBold,
               ToggleItalic, ToggleUnderline, ToggleStrike, ReplaceText, MarkText, Unmark,
               CancelCompose>
      v;
};

enum class EditKind : uint8_t {
  Typing = 0,
  Newline = 1,
  Paste = 2,
  DeleteBackward = 3,
  DeleteForward = 4,
  Restyle = 5,
  Compose = 6,
  Commit = 7,
  CancelCompose = 8
};

// What one edit did.
struct EditStamp {
  ByteRange removed;   // the old text's range that was replaced
  ByteRange inserted;  // the new text's range that took its place
  EditKind kind = EditKind::Typing;
  bool starts_word = false;  // the inserted text's first character is not whitespace
  bool ends_space = false;   // the inserted text's last character is whitespace

  // Whether this edit continues `previous` for undo: typing a word with the spaces after it,
  // a run of Backspaces or forward Deletes, and a composition up to its commit or cancel.
  bool continues(const EditStamp& previous) const;
  friend bool operator==(const EditStamp&, const EditStamp&) = default;
};

// The undo-merge rule of a text-editing session: an edit joins the previous text step when
// nothing moved the caret or selection in between (`interrupted` false), it `continues` the
// previous stamp, and no more than 1 s passed — except from a composition step to a following
// composition or commit, which ignores the time. A cancel right after a composition step always
// merges.
bool merges_into_previous(const EditStamp& next, const EditStamp& previous,
                          double seconds_since_previous, bool interrupted);

struct Edit;

class TextEditor {
 public:
  RichText rich;
  Selection selection;
  std::optional<ByteRange> marked;
  std::optional<std::pair<RichText, Selection>> composition;  // what composing replaced
  std::optional<RunStyle> pending;
  std::optional<double> goal_x;
  BaseStyle base;
  ByteRange drag_origin;
  std::optional<DragUnit> drag_unit;

  // An editor over the element's rich text with the caret at the end; none for an element that
  // is not a text element. The base style comes from the text spec.
  static std::optional<TextEditor> from_element(const doc::Element& element, const TextSpec& spec);

  // The result of an operation, or none when it has nothing to do. Never changes this editor.
  std::optional<Edit> edit(const EditOp& op, const TextGeometry* geometry) const;
  void apply(TextEditor next) { *this = std::move(next); }

  void move_caret(CaretMove move, bool extend, const TextGeometry& geometry);
  void click(const TextGeometry& geometry, int count, bool extend, double x, double y);
  void drag(const TextGeometry& geometry, double x, double y);
  void select_all();
  void set_selection(size_t anchor, size_t head, bool upstream);

  std::optional<ByteRange> marked_range() const { return marked; }
  // The styles the format controls show: the distinct styles of the selection, or for a caret
  // the pending style or the insertion style.
  std::vector<RunStyle> current_styles() const;
  // Writes the text and its spans into a text element (through its edit hook); other elements
  // are left alone.
  void write_to(doc::Element& element) const;

  // Input-method queries, in UTF-16 units of the text.
  size_t utf16_len() const;
  std::optional<Utf16Range> marked_range_utf16() const;
  struct Utf16Selection {
    size_t start = 0, end = 0;
    bool reversed = false;  // the head lies before the anchor
    friend bool operator==(const Utf16Selection&, const Utf16Selection&) = default;
  };
  Utf16Selection selected_range_utf16() const;
  // The text of a range and the UTF-16 range it actually covers (whole characters).
  std::pair<std::string, Utf16Range> text_for_range_utf16(size_t start, size_t end) const;
  size_t index_for_point_utf16(const TextGeometry& geometry, double x, double y) const;
  Rect bounds_for_range_utf16(const TextGeometry& geometry, size_t start, size_t end) const;

  // Building blocks of `edit`.
  Edit replaced(EditKind kind, size_t start, size_t end, std::string_view text,
                const RunStyle& style) const;
  Edit restyled(const StyleChange& change) const;

 private:
  size_t clamp(size_t position) const;
  // The style inserted text takes over `range` (pending style, marked text, range, caret).
  RunStyle insert_style(ByteRange range) const;
  // The line under y: the first whose bottom lies below y, else the last.
  static size_t line_at_y(const TextGeometry& geometry, double y);
  // A caret move, click or selection setter ends the composition and drops the pending style.
  void end_composition_and_pending();
};

struct Edit {
  TextEditor editor;
  EditStamp stamp;
  bool changed = false;
};

}  // namespace pelm::text
