/*
 * Translates between the framework's clipboard entries and the X11 clipboard's items. A write
 * converts the first entry with to_system and hands it to the X11 side; a read moves the result
 * through from_system into a one-entry item. Failures of connecting, writing or reading become a
 * ClipboardError with the X11 side's message.
 */
#include "gui/sdl/desktop_clipboard.h"

#include "platform/clipboard/x11_clipboard.h"

namespace pelm::gui {

namespace {

platform::ClipboardItem to_system(const ClipboardEntry& entry) {
  if (auto* s = std::get_if<ClipboardString>(&entry)) {
    return platform::ClipboardText{s->text, s->metadata};
  }
  if (auto* im = std::get_if<ClipboardImage>(&entry)) {
    return platform::ClipboardImage{im->format, im->bytes};
  }
  // std::get throws for an alternative it doesn't hold, so a further entry kind would need its own
  // branch above.
  return platform::ClipboardFiles{std::get<ClipboardPaths>(entry).paths};
}

ClipboardEntry from_system(platform::ClipboardItem item) {
  if (auto* t = std::get_if<platform::ClipboardText>(&item)) {
    return ClipboardString{std::move(t->text), std::move(t->metadata)};
  }
  if (auto* im = std::get_if<platform::ClipboardImage>(&item)) {
    return ClipboardImage{std::move(im->format), std::move(im->bytes)};
  }
  return ClipboardPaths{std::move(std::get<platform::ClipboardFiles>(item).paths)};
}

}  // namespace

DesktopClipboard::DesktopClipboard(std::unique_ptr<platform::X11Clipboard> x11)
    : x11_(std::move(x11)) {}
// Defined here because unique_ptr's deleter needs the complete X11Clipboard, which the header only
// declares.
DesktopClipboard::~DesktopClipboard() = default;

std::expected<std::unique_ptr<DesktopClipboard>, ClipboardError> DesktopClipboard::connect(
    const std::string& display) {
  auto x11 = platform::X11Clipboard::connect(display);
  if (!x11) return std::unexpected(ClipboardError{x11.error().message});
  return std::unique_ptr<DesktopClipboard>(new DesktopClipboard(std::move(*x11)));
}

std::expected<void, ClipboardError> DesktopClipboard::write(const ClipboardItem& item) {
  // front() below needs at least one entry.
  if (item.entries.empty()) return std::unexpected(ClipboardError{"Nothing to copy."});
  auto written = x11_->write(to_system(item.entries.front()));
  if (!written) return std::unexpected(ClipboardError{written.error().message});
  return {};
}

std::expected<std::optional<ClipboardItem>, ClipboardError> DesktopClipboard::read() {
  auto got = x11_->read();
  if (!got) return std::unexpected(ClipboardError{got.error().message});
  // An empty clipboard is a success without an item, not an error.
  if (!*got) return std::optional<ClipboardItem>();
  return std::optional<ClipboardItem>(ClipboardItem{{from_system(std::move(**got))}});
}

}  // namespace pelm::gui
