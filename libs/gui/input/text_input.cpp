/*
 * Implements a single text field for an input method: callers speak in UTF-16 ranges, while the
 * text, selection and composition are kept as byte offsets. Each edit picks its byte range with
 * target, changes the text through splice, then places the caret after or within the new text.
 * revision_ rises with edits, selection changes and the end of a composition. A secure field gives
 * out bullets instead of its text and never holds a marked range.
 */
#include "gui/input/text_input.h"

#include <algorithm>

#include "text/edit/segment.h"

namespace pelm::gui {

PlainTextInput::PlainTextInput(std::string text, bool secure)
    : text_(std::move(text)), secure_(secure) {
  anchor_ = caret_ = text_.size();
}

std::optional<std::string> PlainTextInput::text_for_range(Utf16Range range, Utf16Range* adjusted) {
  auto [s, e] = text::utf16_range_to_bytes(text_, range.start, range.end);
  std::string_view piece = std::string_view(text_).substr(s, e - s);
  auto [us, ue] = text::byte_range_to_utf16(text_, s, e);
  if (adjusted) *adjusted = {us, ue};
  if (!secure_) return std::string(piece);
  // A secure field shows one bullet per UTF-16 unit and never its text.
  std::string bullets;
  // A character outside the basic plane takes two UTF-16 units and so shows as two bullets.
  for (size_t i = 0; i < ue - us; ++i) bullets += "\u2022";
  return bullets;
}

// The range is ordered and the flag keeps the direction: in ASCII text, anchor 5 and caret 2 give
// {2, 5} with the flag true.
std::optional<Utf16Selection> PlainTextInput::selected_range() {
  size_t a = text::floor_char(text_, anchor_), c = text::floor_char(text_, caret_);
  auto [s, e] = text::byte_range_to_utf16(text_, std::min(a, c), std::max(a, c));
  return Utf16Selection{{s, e}, c < a};
}

std::optional<Utf16Range> PlainTextInput::marked_range() {
  if (secure_ || !marked_ || marked_->second > text_.size()) return std::nullopt;
  auto [s, e] = text::byte_range_to_utf16(text_, marked_->first, marked_->second);
  return Utf16Range{s, e};
}

std::optional<size_t> PlainTextInput::utf16_len() {
  return text::utf16_len(text_);
}

// An explicit range wins, then the composition, then the selection. A mark that reaches past the
// end of the text is passed over.
std::pair<size_t, size_t> PlainTextInput::target(std::optional<Utf16Range> range) const {
  if (range) return text::utf16_range_to_bytes(text_, range->start, range->end);
  if (marked_ && marked_->second <= text_.size()) return *marked_;
  return {std::min(anchor_, caret_), std::max(anchor_, caret_)};
}

// revision_ rises even when the text comes out the same; on_change runs only when it differs.
void PlainTextInput::splice(size_t start, size_t end, std::string_view text) {
  std::string before = text_;
  text_.replace(start, end - start, text);
  ++revision_;
  if (text_ != before && on_change) on_change(text_);
}

void PlainTextInput::replace(std::optional<Utf16Range> range, std::string_view text) {
  // Read before the mark is cleared, since the mark is the default target.
  auto [s, e] = target(range);
  marked_.reset();
  splice(s, e, text);
  anchor_ = caret_ = s + text.size();
}

void PlainTextInput::replace_and_mark(std::optional<Utf16Range> range, std::string_view text,
                                      std::optional<Utf16Range> selected) {
  if (secure_) {  // compositions are committed at once and never shown
    replace(range, text);
    return;
  }
  // With "xy" and the caret at 2, marking "か" (3 bytes) inserts at 2 and sets the mark to {2, 5};
  // the next mark or commit without a range then replaces bytes 2 to 5.
  auto [s, e] = target(range);
  splice(s, e, text);
  if (text.empty())
    marked_.reset();
  else
    marked_ = std::pair{s, s + text.size()};
  // The selection counts from the start of the new text, not of the field, hence the added s.
  if (selected) {
    auto [a, b] = text::utf16_range_to_bytes(text, selected->start, selected->end);
    anchor_ = s + a;
    caret_ = s + b;
  } else {
    anchor_ = caret_ = s + text.size();
  }
}

void PlainTextInput::unmark() {
  if (!marked_) return;
  marked_.reset();
  ++revision_;
}

// The selection becomes a forward one, so choosing the same span over a reversed selection still
// counts as a change.
void PlainTextInput::select_range(Utf16Range range) {
  auto [s, e] = text::utf16_range_to_bytes(text_, range.start, range.end);
  if (s != anchor_ || e != caret_) {
    anchor_ = s;
    caret_ = e;
    ++revision_;
  }
}

float PlainTextInput::width_of(std::string_view piece) const {
  if (measure) return measure(piece);
  return 8.0f * static_cast<float>(text::utf16_len(piece));
}

std::optional<Bounds> PlainTextInput::bounds_for_range(Utf16Range range) {
  auto [s, e] = text::utf16_range_to_bytes(text_, range.start, range.end);
  std::string shown = text_;
  if (secure_) {  // measured as drawn: bullets
    shown.clear();
    for (size_t i = 0, n = text::utf16_len(text_); i < n; ++i) shown += "\u2022";
    auto [us, ue] = text::byte_range_to_utf16(text_, s, e);
    // A bullet is 3 bytes in UTF-8, so units 1 to 3 become bytes 3 to 9 of the shown string.
    s = us * 3;
    e = ue * 3;
  }
  float x0 = width_of(std::string_view(shown).substr(0, s));
  float x1 = width_of(std::string_view(shown).substr(0, e));
  return Bounds{origin.x + x0, origin.y, x1 - x0, line_height};
}

// Measures the prefix up to each grapheme boundary and keeps the nearest, ignoring p.y. A tie
// keeps the earlier one: at 8 per unit, x = 4 is as close to 0 as to 8 and gives 0.
std::optional<size_t> PlainTextInput::character_index_for_point(Point p) {
  if (secure_) return std::nullopt;
  float x = p.x - origin.x;
  size_t best = 0;
  float best_d = x < 0 ? -x : x;
  for (size_t i = text::next_grapheme(text_, 0); i > 0;) {
    float d = width_of(std::string_view(text_).substr(0, i)) - x;
    if ((d < 0 ? -d : d) < best_d) {
      best_d = d < 0 ? -d : d;
      best = i;
    }
    if (i >= text_.size()) break;
    i = text::next_grapheme(text_, i);
  }
  return text::byte_to_utf16(text_, best);
}

}  // namespace pelm::gui
