// The text-input protocol between the platform's input methods (keyboard layouts, dead keys,
// compositions with marked text, dictation) and the focused element. Every range is in UTF-16
// code units of the stored text; offsets inside a surrogate pair or past the end are clamped to
// character boundaries, never refused.
//
// `PlainTextInput` is the framework's own handler over a plain UTF-8 buffer (single fields,
// tests); richer editors implement `TextInputHandler` over their own buffers.
//
//   PlainTextInput field("ab");
//   field.select_range({2, 2});
//   field.replace_and_mark(std::nullopt, "ka", std::nullopt);   // "abka", marked 2..4
//   field.replace_and_mark(std::nullopt, "か", std::nullopt);   // "abか", marked 2..3
//   field.replace(std::nullopt, "家");                          // "ab家", nothing marked
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui/element/geometry.h"

namespace pelm::gui {

struct Utf16Range {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const Utf16Range&) const = default;
};

struct Utf16Selection {
  Utf16Range range;
  bool reversed = false;  // the caret is at the start
  bool operator==(const Utf16Selection&) const = default;
};

class TextInputHandler {
 public:
  virtual ~TextInputHandler() = default;
  // The text of `range`; `adjusted` receives the range actually covered.
  virtual std::optional<std::string> text_for_range(Utf16Range range, Utf16Range* adjusted) = 0;
  virtual std::optional<Utf16Selection> selected_range() = 0;
  virtual std::optional<Utf16Range> marked_range() = 0;
  virtual std::optional<size_t> utf16_len() = 0;
  // Commits `text` over `range` (else the marked text, else the selection).
  virtual void replace(std::optional<Utf16Range> range, std::string_view text) = 0;
  // Sets the composition: `text` over `range` (else the marked text, else the selection)
  // becomes marked; `selected` is a range within the new text.
  virtual void replace_and_mark(std::optional<Utf16Range> range, std::string_view text,
                                std::optional<Utf16Range> selected) = 0;
  // Ends the composition and keeps its text.
  virtual void unmark() = 0;
  virtual void select_range(Utf16Range range) = 0;
  virtual std::optional<Bounds> bounds_for_range(Utf16Range range) = 0;
  virtual std::optional<size_t> character_index_for_point(Point p) = 0;
  virtual bool accepts_text_input() { return true; }
  virtual bool prefers_input_method_for_printable_keys() { return true; }
  virtual bool accent_menu_enabled() { return true; }
};

// A plain UTF-8 buffer speaking the protocol. Geometry is one line from `origin` measured by
// `measure` (the width of a piece of text in points).
class PlainTextInput final : public TextInputHandler {
 public:
  explicit PlainTextInput(std::string text = {}, bool secure = false);

  const std::string& text() const { return text_; }
  size_t anchor() const { return anchor_; }
  size_t caret() const { return caret_; }
  // The marked byte range, if any.
  std::optional<std::pair<size_t, size_t>> marked_bytes() const { return marked_; }
  uint64_t revision() const { return revision_; }
  // Called after an edit that changed the text.
  std::function<void(const std::string&)> on_change;
  std::function<float(std::string_view)> measure;
  Point origin;
  float line_height = 16;

  std::optional<std::string> text_for_range(Utf16Range range, Utf16Range* adjusted) override;
  std::optional<Utf16Selection> selected_range() override;
  std::optional<Utf16Range> marked_range() override;
  std::optional<size_t> utf16_len() override;
  void replace(std::optional<Utf16Range> range, std::string_view text) override;
  void replace_and_mark(std::optional<Utf16Range> range, std::string_view text,
                        std::optional<Utf16Range> selected) override;
  void unmark() override;
  void select_range(Utf16Range range) override;
  std::optional<Bounds> bounds_for_range(Utf16Range range) override;
  std::optional<size_t> character_index_for_point(Point p) override;

 private:
  std::pair<size_t, size_t> target(std::optional<Utf16Range> range) const;
  void splice(size_t start, size_t end, std::string_view text);
  float width_of(std::string_view piece) const;

  std::string text_;
  bool secure_;
  size_t anchor_ = 0;
  size_t caret_ = 0;
  std::optional<std::pair<size_t, size_t>> marked_;
  uint64_t revision_ = 0;
};

}  // namespace pelm::gui
