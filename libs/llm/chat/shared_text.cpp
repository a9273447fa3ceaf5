/*
 * Copies text into reference-counted blocks, either one per text or packed by the arena.
 */
#include "llm/chat/shared_text.h"

#include <cstring>

namespace pelm::llm {

namespace {
std::shared_ptr<char[]> new_block(size_t n) { return std::make_shared_for_overwrite<char[]>(n ? n : 1); }
}  // namespace

SharedText::SharedText(std::string_view text) {
  if (text.empty()) return;
  auto block = new_block(text.size());
  std::memcpy(block.get(), text.data(), text.size());
  block_ = std::move(block);
  size_ = text.size();
}

SharedText TextArena::copy(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > BLOCK / 4) return SharedText(text);
  // A text must fit whole: with 16380 of 16384 bytes used, 5 more start a new block. The old one
  // lives on through its `SharedText`s.
  if (BLOCK - used_ < text.size()) {
    block_ = new_block(BLOCK);
    used_ = 0;
  }
  std::memcpy(block_.get() + used_, text.data(), text.size());
  SharedText out(block_, used_, text.size());
  used_ += text.size();
  return out;
}

}  // namespace pelm::llm
