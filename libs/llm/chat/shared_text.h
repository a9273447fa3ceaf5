// Immutable text shared by reference, for the small texts of streamed events. A `TextArena` packs
// many short texts into one shared block, so that a stream of thousands of text deltas costs a
// handful of allocations; an event keeps its block alive for as long as it lives, on any thread.
//
//   pelm::llm::TextArena arena;
//   pelm::llm::SharedText t = arena.copy("Hel");    // shares the arena's current block
//   t.view()                                         // "Hel"
//   pelm::llm::SharedText u = "lo";                  // a block of its own
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pelm::llm {

class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string_view text);  // NOLINT: a text converts
  SharedText(const char* text) : SharedText(std::string_view(text)) {}
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}

  std::string_view view() const { return {block_.get() + offset_, size_}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  bool operator==(const SharedText& o) const { return view() == o.view(); }
  bool operator==(std::string_view o) const { return view() == o; }

 private:
  friend class TextArena;
  SharedText(std::shared_ptr<const char[]> block, size_t offset, size_t size)
      : block_(std::move(block)), offset_(offset), size_(size) {}

  std::shared_ptr<const char[]> block_;
  size_t offset_ = 0;
  size_t size_ = 0;
};

// Hands out `SharedText`s copied into shared blocks of 16 KiB; a text over a quarter block gets a
// block of its own. Bytes once handed out are never written again.
class TextArena {
 public:
  SharedText copy(std::string_view text);

 private:
  static constexpr uint32_t BLOCK = 16 << 10;
  std::shared_ptr<char[]> block_;
  uint32_t used_ = BLOCK;
};

}  // namespace pelm::llm
