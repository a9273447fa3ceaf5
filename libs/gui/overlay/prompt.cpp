/*
 * Holds prompts in the order they were asked and answers them from the front, writing the index
 * into the shared reply before calling its callback.
 */
#include "gui/overlay/prompt.h"

namespace pelm::gui {

std::shared_ptr<PromptReply> PromptQueue::ask(Prompt prompt) {
  auto reply = std::make_shared<PromptReply>();
  // A prompt without buttons could never be answered: it gets "OK".
  if (prompt.buttons.empty()) prompt.buttons.push_back("OK");
  queue_.push_back({std::move(prompt), reply, ++serial_});
  return reply;
}

void PromptQueue::answer(Entry& e, int index) {
  e.reply->index = index;
  if (e.reply->on_answer) e.reply->on_answer(index);
}

bool PromptQueue::press(size_t index) {
  if (queue_.empty() || index >= queue_.front().prompt.buttons.size()) return false;
  // The entry leaves the queue before its callback runs, so the callback already sees the next
  // prompt as current.
  Entry e = std::move(queue_.front());
  queue_.pop_front();
  answer(e, static_cast<int>(index));
  return true;
}

bool PromptQueue::press(uint64_t serial, size_t index) {
  // Serials start at 1, and 0 stands for an empty queue.
  return serial != 0 && serial == current_serial() && press(index);
}

void PromptQueue::dismiss_all() {
  auto entries = std::move(queue_);
  queue_.clear();
  for (Entry& e : entries) answer(e, -1);
}

}  // namespace pelm::gui
