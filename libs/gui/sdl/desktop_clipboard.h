// The system's clipboard for the desktop backend: the framework's clipboard over the X11
// selection owner of "platform/clipboard/x11_clipboard.h", on the X server the windows use.
//
//   auto clip = DesktopClipboard::connect();
//   if (clip) app.set_clipboard(std::move(*clip));      // else the app keeps its own
//
// The system's clipboard holds one entry: of an item with several, the first is written.
// Reading gives one entry: our string with its metadata, else files, a PNG image, or text.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "gui/app/clipboard.h"

namespace pelm::platform {
class X11Clipboard;
}

namespace pelm::gui {

class DesktopClipboard final : public Clipboard {
 public:
  // Connects to `display` (DISPLAY when empty).
  static std::expected<std::unique_ptr<DesktopClipboard>, ClipboardError> connect(
      const std::string& display = "");
  ~DesktopClipboard() override;

  std::expected<void, ClipboardError> write(const ClipboardItem& item) override;
  std::expected<std::optional<ClipboardItem>, ClipboardError> read() override;

 private:
  explicit DesktopClipboard(std::unique_ptr<platform::X11Clipboard> x11);
  std::unique_ptr<platform::X11Clipboard> x11_;
};

}  // namespace pelm::gui
