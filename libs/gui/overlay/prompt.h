// Window prompts: an in-window modal sheet with a level, a message, a detail and buttons in
// order. Asking answers a reply that learns the pressed button's index later, when the user
// presses it (or -1 when the window closes first). Prompts queue: one shows at a time.
//
//   auto reply = prompts.ask({PromptLevel::Warning, "Save changes?", "", {"Save", "Discard",
//                             "Cancel"}});
//   prompts.press(0);            // reply->index == 0
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelm::gui {

enum class PromptLevel : unsigned char { Info, Warning, Critical };

struct Prompt {
  PromptLevel level = PromptLevel::Info;
  std::string message;
  std::string detail;
  std::vector<std::string> buttons;
};

struct PromptReply {
  std::optional<int> index;  // the pressed button; -1 when dismissed without an answer
  std::function<void(int)> on_answer;
};

class PromptQueue {
 public:
  std::shared_ptr<PromptReply> ask(Prompt prompt);
  // The prompt the sheet shows now, and a number that tells it from every other prompt.
  const Prompt* current() const { return queue_.empty() ? nullptr : &queue_.front().prompt; }
  uint64_t current_serial() const { return queue_.empty() ? 0 : queue_.front().serial; }
  // The user pressed button `index` of the current prompt; false when out of range.
  bool press(size_t index);
  // The same, only while prompt `serial` is still the current one (a press delivered late must
  // not answer the prompt queued after it).
  bool press(uint64_t serial, size_t index);
  // The window closes: every waiting reply is answered with -1.
  void dismiss_all();
  // A modal sheet blocks pointer input beneath it while a prompt shows.
  bool blocking() const { return !queue_.empty(); }

 private:
  struct Entry {
    Prompt prompt;
    std::shared_ptr<PromptReply> reply;
    uint64_t serial = 0;
  };
  void answer(Entry& e, int index);
  std::deque<Entry> queue_;
  uint64_t serial_ = 0;
};

}  // namespace pelm::gui
