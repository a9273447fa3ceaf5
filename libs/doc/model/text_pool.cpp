#include "doc/model/text_pool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace pelm::doc {

namespace {

constexpr size_t ENTRY_HEAD = 2 * sizeof(uint32_t);  // the offset back to the block, the length

// Entries start at even addresses, so that the low bit of a pointer to one is free for a tag.
constexpr size_t entry_size(size_t n) { return (ENTRY_HEAD + n + 1) / 2 * 2; }

}  // namespace

TextPool::~TextPool() {
  if (block_) OptText::release_head(std::launder(reinterpret_cast<OptText::SharedHead*>(block_)));
}

void TextPool::start_block(size_t need) {
  // The pool's own reference to the block it leaves goes; its texts keep it alive.
  if (block_) OptText::release_head(std::launder(reinterpret_cast<OptText::SharedHead*>(block_)));
  const size_t cap = std::max(next_cap_, sizeof(OptText::SharedHead) + need);
  next_cap_ = std::min(next_cap_ * 2, LARGEST_BLOCK);
  block_ = static_cast<char*>(::operator new(cap));
  ::new (static_cast<void*>(block_)) OptText::SharedHead{1};
  used_ = sizeof(OptText::SharedHead);
  cap_ = cap;
}

const char* TextPool::add_entry(std::string_view bytes) {
  if (bytes.size() > MOST_SHARED) return nullptr;
  const size_t need = entry_size(bytes.size());
  if (!block_ || cap_ - used_ < need) start_block(need);
  char* entry = block_ + used_;
  const auto back = static_cast<uint32_t>(used_ + sizeof(uint32_t));
  const auto n = static_cast<uint32_t>(bytes.size());
  std::memcpy(entry, &back, sizeof back);
  std::memcpy(entry + sizeof back, &n, sizeof n);
  if (!bytes.empty()) std::memcpy(entry + ENTRY_HEAD, bytes.data(), bytes.size());
  used_ += need;
  const char* at = entry + sizeof back;
  OptText::retain_entry(at);
  return at;
}

OptText TextPool::add(std::string_view text) {
  if (const char* at = add_entry(text)) return OptText::shared(at);
  return OptText(text);
}

}  // namespace pelm::doc
