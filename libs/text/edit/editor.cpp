/*
 * Implements a text editor as a value: rich text plus selection, composition, pending style and
 * drag state. Content changes go through edit(), which leaves the editor untouched and returns a
 * changed copy with an EditStamp; merges_into_previous() reads two such stamps to decide whether
 * they share one undo step. Caret moves, clicks and drags change the selection in place with the
 * help of a TextGeometry. Offsets are UTF-8 bytes inside, and the functions named utf16 convert at
 * the border. write_to() finally stores text and spans in a document element.
 */
#include "text/edit/editor.h"

#include <algorithm>

#include "text/edit/utf8.h"

namespace pelm::text {
namespace {

// Gathers the call operators of several lambdas in one object, so std::visit picks the handler by
// the alternative's type. An alternative that no handler accepts fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// Newline and Paste are left out on purpose of this rule: they neither continue a typing run nor
// let one continue after them, so each gets its own undo step.
bool typing_like(EditKind k) {
  return k == EditKind::Typing || k == EditKind::Compose || k == EditKind::Commit;
}

// The effective weight of a style for the bold toggle.
uint16_t effective_weight(const RunStyle& s, uint16_t base) {
  // An explicit numeric weight wins over the bold flag. With another kind of weight, or none, the
  // flag decides, and the element's weight applies when the flag is off.
  if (s.weight) {
    if (const auto* n = s.weight->get_if<doc::Weight::Numeric>()) return n->weight.value;
  }
  return s.bold ? 700 : base;
}

}  // namespace

// The anchor lies after the head when the selection was made backwards, so code that cuts text
// needs this ordered form.
ByteRange Selection::range() const {
  return {std::min(anchor, head), std::max(anchor, head)};
}

// ---- Undo continuation ----------------------------------------------------------------------

bool EditStamp::continues(const EditStamp& prev) const {
  // The new edit must start inside the text the previous one inserted, or at either end of it.
  // After typing at 4 gave {4, 5}, the next letter removes {5, 5} and still counts.
  bool within = removed.first >= prev.inserted.first && removed.first <= prev.inserted.second;
  switch (prev.kind) {
    case EditKind::Typing:
    case EditKind::Commit:
      // Typing splits where a word starts after white space: "foo bar" typed letter by letter
      // becomes the steps "foo " and "bar". A second space does not split, because it starts no
      // word.
      return typing_like(kind) && within &&
             !(kind == EditKind::Typing && prev.kind == EditKind::Typing && prev.ends_space &&
               starts_word);
    case EditKind::DeleteBackward:
      // Repeated backspaces must touch: after removing {4, 5}, the next one has to end at 4, as
      // {3, 4} does.
      return kind == EditKind::DeleteBackward && removed.second == prev.removed.first;
    case EditKind::DeleteForward:
      // Deleting forward leaves the caret in place, so a run of deletions keeps the same start
      // offset.
      return kind == EditKind::DeleteForward && removed.first == prev.removed.first;
    case EditKind::Compose:
      // A cancel belongs to the composition only if it removes exactly the text that the last
      // composing step inserted.
      return (typing_like(kind) && within) ||
             (kind == EditKind::CancelCompose && removed == prev.inserted);
    default:
      return false;
  }
}

// An interruption overrules everything else. A cancel directly after a composing step merges
// without a look at ranges or time.
bool merges_into_previous(const EditStamp& next, const EditStamp& previous,
                          double seconds_since_previous, bool interrupted) {
  if (interrupted) return false;
  if (next.kind == EditKind::CancelCompose && previous.kind == EditKind::Compose) return true;
  if (!next.continues(previous)) return false;
  bool composing = previous.kind == EditKind::Compose &&
                   (next.kind == EditKind::Compose || next.kind == EditKind::Commit);
  // Steps within one composition, including its commit, merge however long they take. Other edits
  // merge up to and including one second apart.
  return composing || seconds_since_previous <= 1.0;
}

// ---- Building -------------------------------------------------------------------------------

std::optional<TextEditor> TextEditor::from_element(const doc::Element& element,
                                                   const TextSpec& spec) {
  // Fails when the element can't be read as rich text. Otherwise the caret starts at the end of
  // the text.
  auto rich = RichText::from_element(element);
  if (!rich) return std::nullopt;
  TextEditor ed;
  ed.rich = std::move(*rich);
  size_t len = ed.rich.text.size();
  ed.selection = Selection{len, len, false};
  ed.drag_origin = {len, len};
  // The element-wide style is kept apart from the runs, because restyling and the toggles need to
  // know what a run has without an override.
  ed.base = BaseStyle{spec.size, spec.weight, spec.italic, spec.underline, spec.strike};
  return ed;
}

size_t TextEditor::clamp(size_t position) const {
  return floor_char(rich.text, position);
}

// The order matters: a style chosen at the caret beats the first marked character, which beats the
// first replaced character. An empty range falls back to the style for inserting at its start.
RunStyle TextEditor::insert_style(ByteRange range) const {
  if (pending) return *pending;
  if (marked && marked->first < marked->second) return rich.style_at(marked->first);
  if (range.first < range.second) return rich.style_at(range.first);
  return rich.style_for_insert(range.first);
}

// ---- Edits ----------------------------------------------------------------------------------

Edit TextEditor::replaced(EditKind kind, size_t start, size_t end, std::string_view text,
                          const RunStyle& style) const {
  // The ends may come in either order and inside a character; they are aligned and sorted before
  // the text is cut.
  size_t a = clamp(start), b = clamp(end);
  if (a > b) std::swap(a, b);
  Edit e{*this, {}, true};
  TextEditor& ed = e.editor;
  ed.rich = rich.replace(a, b, text, style);
  // Replacing {2, 5} by "ab" puts the caret at 4. Marks, the recorded composition, pending style,
  // goal column and drag unit described the old text, so they are dropped; callers that need one
  // must set it again.
  size_t caret = a + text.size();
  ed.selection = Selection{caret, caret, false};
  ed.marked.reset();
  ed.composition.reset();
  ed.pending.reset();
  ed.goal_x.reset();
  ed.drag_unit.reset();
  // The removed range counts in the old text and the inserted range in the new one. Both share
  // their start, which is what continues() compares.
  e.stamp.removed = {a, b};
  e.stamp.inserted = {a, caret};
  e.stamp.kind = kind;
  // Empty text has no first or last character to decode, so a deletion leaves both word flags at
  // their defaults.
  if (!text.empty()) {
    e.stamp.starts_word = !is_white_space(utf8::decode(text, 0).c);
    // The last character can take several bytes, so its start is searched backwards from the end.
    e.stamp.ends_space = is_white_space(utf8::decode(text, utf8::prev_start(text, text.size())).c);
  }
  return e;
}

Edit TextEditor::restyled(const StyleChange& change) const {
  Edit e{*this, {}, false};
  ByteRange r{clamp(selection.range().first), clamp(selection.range().second)};
  if (r.first < r.second) {
    e.editor.rich = rich.restyle(r.first, r.second, change, base);
    // Applying a style the text already has yields an equal result, which is reported as
    // unchanged.
    e.changed = !(e.editor.rich == rich);
  } else {
    // With only a caret there is nothing to restyle, so the style waits in `pending` until
    // insert_style() picks it up. The text stays as it is and `changed` stays false.
    e.editor.pending = change.apply(pending ? *pending : rich.style_for_insert(r.first), base);
  }
  // Styling keeps the text length, so both ranges are equal. The Restyle kind continues no other
  // edit and is continued by none.
  e.stamp = EditStamp{r, r, EditKind::Restyle, false, false};
  return e;
}

// Returns nullopt when the operation has nothing to do. The geometry is optional and matters only
// for deleting by line.
std::optional<Edit> TextEditor::edit(const EditOp& op, const TextGeometry* geometry) const {
  const std::string& text = rich.text;
  auto insert = [&](std::string_view raw) -> std::optional<Edit> {
    std::string t = normalize_newlines(raw);
    if (t.empty()) return std::nullopt;
    // During a composition the new text replaces the marked range instead of the selection.
    ByteRange r = marked ? *marked : selection.range();
    // Only a lone line break counts as Newline; "a\nb" is Typing.
    EditKind kind = t == "\n" ? EditKind::Newline : EditKind::Typing;
    return replaced(kind, r.first, r.second, t, insert_style(r));
  };
  auto remove = [&](DeleteUnit unit, bool backward) -> std::optional<Edit> {
    EditKind kind = backward ? EditKind::DeleteBackward : EditKind::DeleteForward;
    auto [s, e] = selection.range();
    s = clamp(s);
    e = clamp(e);
    // A selection is deleted as a whole, whatever unit was asked for.
    if (s != e) return replaced(kind, s, e, "", RunStyle{});
    size_t caret = s, target = caret;
    switch (unit) {
      case DeleteUnit::Character:
        target = backward ? prev_grapheme(text, caret) : next_grapheme(text, caret);
        break;
      case DeleteUnit::Word:
        target = backward ? prev_word_start(text, caret) : next_word_end(text, caret);
        break;
      case DeleteUnit::Line: {
        size_t ls, le;
        // With a layout, a line is what the user sees, including soft wraps; without one, the
        // paragraph around the caret stands in.
        if (geometry) {
          size_t line = geometry->line_of(caret, selection.upstream);
          ls = geometry->line_start(line);
          le = geometry->line_end(line).first;
        } else {
          std::tie(ls, le) = paragraph_content(text, caret);
        }
        // A caret already at the edge of the line takes one grapheme beyond it, so repeated line
        // deletes don't get stuck there.
        if (backward) {
          target = ls < caret ? ls : prev_grapheme(text, caret);
        } else {
          target = le > caret ? le : next_grapheme(text, caret);
        }
        break;
      }
    }
    target = clamp(target);
    // The target stays at the caret at the start or end of the text, and then no edit is made.
    if (target == caret) return std::nullopt;
    return replaced(kind, std::min(target, caret), std::max(target, caret), "", RunStyle{});
  };
  auto toggle = [&](bool base_has, bool RunStyle::*flag, auto make) -> std::optional<Edit> {
    // When the element itself has the attribute, the toggle switches it off without looking at the
    // runs.
    if (base_has) return restyled(StyleChange{make(false)});
    auto styles = current_styles();
    // A mixed selection is switched on throughout; only one that has the flag everywhere is
    // switched off. At a bare caret this reads the pending style, so a second toggle undoes the
    // first.
    bool all =
        std::all_of(styles.begin(), styles.end(), [&](const RunStyle& s) { return s.*flag; });
    return restyled(StyleChange{make(!all)});
  };

  return std::visit(
      Overload{
          [&](const EditOp::Insert& o) { return insert(o.text); },
          [&](const EditOp::Newline&) { return insert("\n"); },
          [&](const EditOp::Paste& o) -> std::optional<Edit> {
            std::string t = normalize_newlines(o.text);
            ByteRange r = selection.range();
            // An empty paste is still an edit when something is selected: it deletes the
            // selection.
            if (t.empty() && r.first == r.second) return std::nullopt;
            return replaced(EditKind::Paste, r.first, r.second, t, insert_style(r));
          },
          [&](const EditOp::DeleteBackward& o) { return remove(o.unit, true); },
          [&](const EditOp::DeleteForward& o) { return remove(o.unit, false); },
          [&](const EditOp::Style& o) -> std::optional<Edit> { return restyled(o.change); },
          [&](const EditOp::ToggleBold&) -> std::optional<Edit> {
            auto styles = current_styles();
            bool all = std::all_of(styles.begin(), styles.end(), [&](const RunStyle& s) {
              // Weights from 600 up count as bold, so a run without overrides in a 700 element is
              // bold here and the toggle turns it off.
              return effective_weight(s, base.weight) > 599;
            });
            return restyled(StyleChange{StyleChange::Bold{!all}});
          },
          [&](const EditOp::ToggleItalic&) {
            return toggle(base.italic, &RunStyle::italic,
                          [](bool on) { return StyleChange::Italic{on}; });
          },
          [&](const EditOp::ToggleUnderline&) {
            return toggle(base.underline, &RunStyle::underline,
                          [](bool on) { return StyleChange::Underline{on}; });
          },
          [&](const EditOp::ToggleStrike&) {
            return toggle(base.strike, &RunStyle::strike,
                          [](bool on) { return StyleChange::Strike{on}; });
          },
          [&](const EditOp::ReplaceText& o) -> std::optional<Edit> {
            // An explicit range, given in UTF-16 units, comes first, then the marked text, then
            // the selection.
            ByteRange r = o.range  ? utf16_range_to_bytes(text, o.range->first, o.range->second)
                          : marked ? *marked
                                   : selection.range();
            if (marked) {
              // Replacing text during a composition commits it. Empty text is accepted here, as it
              // removes the range and ends the composition.
              return replaced(EditKind::Commit, r.first, r.second, o.text, insert_style(r));
            }
            std::string t = normalize_newlines(o.text);
            if (t.empty() && clamp(r.first) == clamp(r.second)) return std::nullopt;
            EditKind kind = t == "\n" ? EditKind::Newline : EditKind::Typing;
            return replaced(kind, r.first, r.second, t, insert_style(r));
          },
          [&](const EditOp::MarkText& o) -> std::optional<Edit> {
            ByteRange r = o.range  ? utf16_range_to_bytes(text, o.range->first, o.range->second)
                          : marked ? *marked
                                   : selection.range();
            size_t a = clamp(r.first), b = clamp(r.second);
            if (a > b) std::swap(a, b);
            // The text and selection from before the composition are recorded at its first step
            // and carried along by later ones. A cancel thus returns to the state before the first
            // step, not to the previous candidate.
            auto recorded = composition ? *composition : std::pair{rich.slice(a, b), selection};
            Edit e = replaced(EditKind::Compose, a, b, o.text, insert_style({a, b}));
            // Empty marked text ends the composition: replaced() has already cleared the marks,
            // and they are not set again.
            if (!o.text.empty()) {
              TextEditor& ed = e.editor;
              ed.marked = ByteRange{a, a + o.text.size()};
              ed.composition = std::move(recorded);
              // replaced() dropped the pending style, but the following composing steps and the
              // commit still need it.
              ed.pending = pending;
              if (o.selected) {
                // The inner selection counts UTF-16 units from the start of the marked text. For
                // "né" marked at byte 10, unit 2 is byte 3, which gives 13.
                auto [s, t] = utf16_range_to_bytes(o.text, o.selected->first, o.selected->second);
                ed.selection = Selection{a + s, a + t, false};
              }
            }
            e.changed = !(e.editor.rich == rich);
            return e;
          },
          [&](const EditOp::Unmark&) -> std::optional<Edit> {
            // The composed text stays and just loses its marks. The Commit stamp covers the marked
            // range as both removed and inserted, so it can join the composing step before it.
            Edit e{*this, {}, false};
            e.editor.marked.reset();
            e.editor.composition.reset();
            size_t end = selection.range().second;
            ByteRange r = marked ? *marked : ByteRange{end, end};
            e.stamp = EditStamp{r, r, EditKind::Commit, false, false};
            return e;
          },
          [&](const EditOp::CancelCompose&) -> std::optional<Edit> {
            if (!marked) return std::nullopt;
            size_t ms = clamp(marked->first), me = clamp(marked->second);
            if (ms > me) std::swap(ms, me);
            Edit e{*this, {}, false};
            TextEditor& ed = e.editor;
            size_t restored = 0;
            if (composition) {
              // The recorded slice goes back with its styles, and the selection returns to where
              // it was. Without a record the marked text is simply deleted.
              ed.rich = rich.replace_rich(ms, me, composition->first);
              restored = composition->first.text.size();
              ed.selection = composition->second;
            } else {
              ed.rich = rich.replace(ms, me, "", RunStyle{});
              ed.selection = Selection{ms, ms, false};
            }
            ed.marked.reset();
            ed.composition.reset();
            ed.pending.reset();
            ed.goal_x.reset();
            ed.drag_unit.reset();
            // The removed range is the marked one, which lets continues() match it against the
            // last composing step.
            e.stamp =
                EditStamp{{ms, me}, {ms, ms + restored}, EditKind::CancelCompose, false, false};
            e.changed = !(ed.rich == rich);
            return e;
          },
      },
      op.v);
}

// ---- Caret, clicks and drags ----------------------------------------------------------------

void TextEditor::end_composition_and_pending() {
  pending.reset();
  marked.reset();
  composition.reset();
}

void TextEditor::move_caret(CaretMove move, bool extend, const TextGeometry& geometry) {
  const std::string& text = rich.text;
  size_t s = clamp(selection.range().first), e = clamp(selection.range().second);
  size_t head = clamp(selection.head);
  // A plain left or right move on a selection goes to its edge and takes no step beyond it.
  bool collapsing = !extend && s != e;
  // Word and line moves start from the head when extending, and otherwise from the selection edge
  // on the side they move to.
  size_t from_start = extend ? head : s, from_end = extend ? head : e;
  size_t target = head;
  bool upstream = false, vertical = false;
  switch (move) {
    case CaretMove::Left:
      target = collapsing ? s : prev_grapheme(text, head);
      break;
    case CaretMove::Right:
      target = collapsing ? e : next_grapheme(text, head);
      break;
    case CaretMove::WordLeft:
      target = prev_word_start(text, from_start);
      break;
    case CaretMove::WordRight:
      target = next_word_end(text, from_end);
      break;
    case CaretMove::LineStart:
      // At a soft wrap one offset is both the end of a line and the start of the next, and
      // `upstream` picks the earlier line. The flag belongs to the head, so a collapsing move sets
      // its own: false for the start edge, true for the end edge.
      target = geometry.line_start(
          geometry.line_of(from_start, collapsing ? false : selection.upstream));
      break;
    case CaretMove::LineEnd: {
      auto [end, soft] =
          geometry.line_end(geometry.line_of(from_end, collapsing ? true : selection.upstream));
      target = end;
      // Without the flag, the caret at a soft line end would show at the start of the next line.
      upstream = soft;
      break;
    }
    case CaretMove::Up:
    case CaretMove::Down: {
      bool up = move == CaretMove::Up;
      Caret c =
          collapsing ? geometry.caret(up ? s : e, !up) : geometry.caret(head, selection.upstream);
      // The first vertical move fixes the column and later ones reuse it, so passing through a
      // short line doesn't lose it. Other moves clear it below.
      double gx = goal_x ? *goal_x : c.x;
      // Up on the first line goes to the start of the text and Down on the last line to its end,
      // so hit_line() isn't asked for a line outside the layout.
      if (up && c.line == 0) {
        target = 0;
      } else if (!up && c.line + 1 >= geometry.lines().size()) {
        target = text.size();
      } else {
        Hit h = geometry.hit_line(up ? c.line - 1 : c.line + 1, gx);
        target = h.offset;
        upstream = h.upstream;
      }
      goal_x = gx;
      vertical = true;
      break;
    }
    case CaretMove::DocStart:
      target = 0;
      break;
    case CaretMove::DocEnd:
      target = text.size();
      break;
  }
  target = clamp(target);
  selection.head = target;
  if (!extend) selection.anchor = target;
  selection.upstream = upstream;
  end_composition_and_pending();
  drag_unit.reset();
  if (!vertical) goal_x.reset();
}

size_t TextEditor::line_at_y(const TextGeometry& geometry, double y) {
  const auto& lines = geometry.lines();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].top + lines[i].height > y) return i;
  return lines.size() - 1;
}

void TextEditor::click(const TextGeometry& geometry, int count, bool extend, double x, double y) {
  Hit hit = geometry.hit_line(line_at_y(geometry, y), x);
  size_t pos = clamp(hit.offset);
  goal_x.reset();
  end_composition_and_pending();
  if (count >= 2) {
    // Two clicks take a word, three or more a paragraph. The unit is kept as the drag origin so
    // that a following drag can't shrink the selection below it.
    ByteRange r = count == 2 ? word_at(rich.text, hit.start) : paragraph_at(rich.text, hit.start);
    selection = Selection{r.first, r.second, hit.upstream};
    drag_origin = r;
    drag_unit = count == 2 ? DragUnit::Word : DragUnit::Paragraph;
  } else if (extend) {
    // An extending click keeps the anchor, and a following drag pivots on it.
    selection.anchor = clamp(selection.anchor);
    selection.head = pos;
    selection.upstream = hit.upstream;
    drag_origin = {selection.anchor, selection.anchor};
    drag_unit = DragUnit::Character;
  } else {
    selection = Selection{pos, pos, hit.upstream};
    drag_origin = {pos, pos};
    drag_unit = DragUnit::Character;
  }
}

void TextEditor::drag(const TextGeometry& geometry, double x, double y) {
  Hit hit = geometry.hit_line(line_at_y(geometry, y), x);
  size_t pos = clamp(hit.offset);
  // An edit or a caret move clears the drag unit; a drag after that moves only the head.
  if (!drag_unit) {
    selection.head = pos;
    selection.upstream = hit.upstream;
    return;
  }
  ByteRange unit = *drag_unit == DragUnit::Character ? ByteRange{pos, pos}
                   : *drag_unit == DragUnit::Word    ? word_at(rich.text, hit.start)
                                                     : paragraph_at(rich.text, hit.start);
  // The origin unit stays selected in both directions. From the word {6, 11}, dragging back to {0,
  // 5} sets anchor 11 and head 0, and dragging on to {12, 17} sets anchor 6 and head 17.
  if (unit.first < drag_origin.first) {
    selection = Selection{drag_origin.second, unit.first, false};
  } else {
    selection =
        Selection{drag_origin.first, std::max(unit.second, drag_origin.second), hit.upstream};
  }
  pending.reset();
}

void TextEditor::select_all() {
  selection = Selection{0, rich.text.size(), false};
  end_composition_and_pending();
  drag_unit.reset();
}

// Keeps the direction of the selection. A running composition ends with its text in place.
void TextEditor::set_selection(size_t anchor, size_t head, bool upstream) {
  selection = Selection{clamp(anchor), clamp(head), upstream};
  end_composition_and_pending();
  drag_unit.reset();
}

// ---- Queries and write-back -----------------------------------------------------------------

std::vector<RunStyle> TextEditor::current_styles() const {
  ByteRange r{clamp(selection.range().first), clamp(selection.range().second)};
  if (r.first < r.second) return rich.styles_in(r.first, r.second);
  // A caret yields one style, the pending one if set, so the toggles judge what would be typed
  // next.
  return {pending ? *pending : rich.style_for_insert(r.first)};
}

void TextEditor::write_to(doc::Element& element) const {
  // An element of another kind is left alone.
  auto* t = element.kind.get_if<doc::ElementKind::Text>();
  if (!t) return;
  // The spans are built for the element's case transform, and an unset one counts as Unchanged.
  // The content written below is still the source text.
  std::vector<doc::Span> spans = rich.spans((*t->style).case_.value_or(doc::TextCase::Unchanged));
  element.edit([&](doc::Element& e) {
    e.kind.get_if<doc::ElementKind::Text>()->style->content = rich.text;
    e.spans = std::move(spans);
  });
}

size_t TextEditor::utf16_len() const {
  return text::utf16_len(rich.text);
}

std::optional<Utf16Range> TextEditor::marked_range_utf16() const {
  if (!marked) return std::nullopt;
  return byte_range_to_utf16(rich.text, marked->first, marked->second);
}

// The range is ordered, so the last field tells whether the head lies before the anchor.
TextEditor::Utf16Selection TextEditor::selected_range_utf16() const {
  ByteRange r = selection.range();
  return {byte_to_utf16(rich.text, r.first), byte_to_utf16(rich.text, r.second),
          selection.head < selection.anchor};
}

std::pair<std::string, Utf16Range> TextEditor::text_for_range_utf16(size_t start,
                                                                    size_t end) const {
  auto [s, e] = utf16_range_to_bytes(rich.text, start, end);
  // The range is converted back from the bytes actually taken, so the caller learns which units
  // the text covers.
  return {rich.text.substr(s, e - s), byte_range_to_utf16(rich.text, s, e)};
}

size_t TextEditor::index_for_point_utf16(const TextGeometry& geometry, double x, double y) const {
  Hit hit = geometry.hit_line(line_at_y(geometry, y), x);
  return byte_to_utf16(rich.text, clamp(hit.offset));
}

Rect TextEditor::bounds_for_range_utf16(const TextGeometry& geometry, size_t start,
                                        size_t end) const {
  auto [s, e] = utf16_range_to_bytes(rich.text, start, end);
  return geometry.bounds_for_range(s, e);
}

}  // namespace pelm::text
