// The clipboard as the framework offers it: an item is a list of entries, each a string with
// optional metadata naming what it holds, an image in an encoded format, or a list of file
// paths. The application holds one clipboard for all its windows; the headless default keeps
// the item in memory, and the desktop backend puts one in its place that speaks to the system's
// clipboard ("gui/sdl/desktop_clipboard.h").
//
//   app.write_to_clipboard(ClipboardItem::string(bl_rows, "pelm/bl-v1"));
//   auto item = app.read_from_clipboard();               // errors carry a user sentence
//   if (item && *item && (*item)->has_metadata("pelm/bl-v1")) paste((*item)->text());
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelm::gui {

struct ClipboardString {
  std::string text;
  std::optional<std::string> metadata;
  bool operator==(const ClipboardString&) const = default;
};

// An encoded image; `format` is "png" for the images the framework writes.
struct ClipboardImage {
  std::string format;
  std::vector<uint8_t> bytes;
  bool operator==(const ClipboardImage&) const = default;
};

// Absolute paths of files copied in another program.
struct ClipboardPaths {
  std::vector<std::string> paths;
  bool operator==(const ClipboardPaths&) const = default;
};

using ClipboardEntry = std::variant<ClipboardString, ClipboardImage, ClipboardPaths>;

struct ClipboardItem {
  std::vector<ClipboardEntry> entries;
  bool operator==(const ClipboardItem&) const = default;

  // One string entry.
  static ClipboardItem string(std::string text, std::optional<std::string> metadata = {}) {
    return {{ClipboardString{std::move(text), std::move(metadata)}}};
  }
  // The first string entry's text, if any.
  const std::string* text() const {
    for (const ClipboardEntry& e : entries) {
      if (auto* s = std::get_if<ClipboardString>(&e)) return &s->text;
    }
    return nullptr;
  }
  // True for exactly one string entry whose metadata is `metadata` (the design's own clip).
  bool has_metadata(std::string_view metadata) const {
    if (entries.size() != 1) return false;
    auto* s = std::get_if<ClipboardString>(&entries[0]);
    return s && s->metadata && *s->metadata == metadata;
  }
};

struct ClipboardError {
  std::string message;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's contents with `item`.
  virtual std::expected<void, ClipboardError> write(const ClipboardItem& item) = 0;
  // What the clipboard holds; none when it is empty.
  virtual std::expected<std::optional<ClipboardItem>, ClipboardError> read() = 0;
};

// A clipboard of this process only: the headless windows' and the tests'.
class MemoryClipboard final : public Clipboard {
 public:
  std::expected<void, ClipboardError> write(const ClipboardItem& item) override {
    item_ = item;
    return {};
  }
  std::expected<std::optional<ClipboardItem>, ClipboardError> read() override { return item_; }

 private:
  std::optional<ClipboardItem> item_;
};

}  // namespace pelm::gui
