// The clipboard on X11: a selection owner of our own, with its own connection and hidden
// window served by the thread "platform-clipboard", offering what was written as UTF-8 text,
// PNG, a file list (`text/uri-list`) and a private target that carries an entry's metadata
// beside its string. Transfers larger than the server takes in one request go in INCR steps,
// both ways. Reads are synchronous and bounded: an owner that stops answering fails the read
// after the deadline, and more than 256 MiB is refused. When the program ends while it holds
// the clipboard, what it holds is handed to the desktop's clipboard manager (SAVE_TARGETS), so
// a copy outlives the program wherever a manager runs.
//
//   auto clip = X11Clipboard::connect();                 // DISPLAY
//   if (!clip) show(clip.error().message);
//   (*clip)->write(ClipboardText{bl_text, "pelm/bl-v1"});
//   auto item = (*clip)->read();                          // from any program's copy
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/clipboard/clipboard_codec.h"

namespace pelm::platform {

struct ClipboardError {
  std::string message;
};

// Reads larger than this are cut off with an error.
inline constexpr size_t MAX_CLIPBOARD_BYTES = size_t{256} << 20;

class X11Clipboard {
 public:
  // Connects to `display` (DISPLAY when empty) and starts the owner thread.
  static std::expected<std::unique_ptr<X11Clipboard>, ClipboardError> connect(
      const std::string& display = "");
  ~X11Clipboard();
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  // Takes the clipboard with `item`.
  std::expected<void, ClipboardError> write(ClipboardItem item);
  // What the clipboard holds, preferring our entry with its metadata, then files, then a PNG
  // image, then text; none when it is empty or holds nothing of these. Each answer of the owner
  // must come within `deadline`; more than `limit` bytes in one answer fails the read.
  std::expected<std::optional<ClipboardItem>, ClipboardError> read(
      std::chrono::milliseconds deadline = std::chrono::milliseconds(1000),
      size_t limit = MAX_CLIPBOARD_BYTES);
  // Hands what we hold to the clipboard manager, serving its requests until it answers or
  // `deadline` passes; true when it took the clipboard. Nothing happens (false) when we do not
  // hold the clipboard or no manager runs. The destructor calls it.
  bool hand_over(std::chrono::milliseconds deadline);

 private:
  struct Impl;
  explicit X11Clipboard(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelm::platform
