// KeyList: the property key words of a row, in the order the row wrote them ("f", "s", "#",
// "?italic" ...), so that the printer writes an edited row's properties back in that order.
//
// Every element read from text has a few of them, nearly all one to four characters long, so a
// vector of strings (twenty-four bytes in place and thirty-two per word on the heap) would make
// them the largest part of a small element. A KeyList is one pointer to one heap block holding the
// number of words, the bytes used and the bytes reserved, then each word as a length byte and its
// characters (a word of 255 characters or more: the byte 255, then an eight-byte length). An empty
// list has no block. The encoding is canonical, so two lists are equal exactly when their bytes are.
//
//   KeyList keys{"f", "s"};
//   keys.push_back("#");
//   for (std::string_view k : keys) ...;          // "f", "s", "#"
//   keys.insert(keys.begin(), "x");                // "x", "f", "s", "#"
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelm::doc {

class TextPool;

class KeyList {
 public:
  class iterator {
   public:
    using value_type = std::string_view;
    using reference = std::string_view;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::input_iterator_tag;
    using iterator_concept = std::forward_iterator_tag;

    iterator() = default;
    explicit iterator(const unsigned char* at) : at_(at) {}
    std::string_view operator*() const { return read(at_).first; }
    iterator& operator++() {
      at_ = read(at_).second;
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const iterator&, const iterator&) = default;
    // The word's offset in the block, for `insert`.
    const unsigned char* at() const { return at_; }

   private:
    const unsigned char* at_ = nullptr;
  };
  using const_iterator = iterator;
  using value_type = std::string_view;

  KeyList() = default;
  KeyList(std::initializer_list<std::string_view> words);
  KeyList(const std::vector<std::string>& words);
  KeyList(const KeyList& o);
  KeyList(KeyList&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  KeyList& operator=(const KeyList& o);
  KeyList& operator=(KeyList&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~KeyList() { clear(); }

  size_t size() const { return p_ ? head().count : 0; }
  bool empty() const { return size() == 0; }
  iterator begin() const { return iterator(p_ ? words() : nullptr); }
  iterator end() const { return iterator(p_ ? words() + head().used : nullptr); }
  std::string_view front() const { return *begin(); }
  // The word at `i`, found by a walk from the first (lists are a few words long).
  std::string_view operator[](size_t i) const;

  void push_back(std::string_view word) { insert(end(), word); }
  void emplace_back(std::string_view word) { insert(end(), word); }
  // Inserts `word` before `pos`; returns the position of the inserted word.
  iterator insert(iterator pos, std::string_view word);
  // Makes room for `n` words of a few characters each.
  void reserve(size_t n);
  void clear();
  // The start of the list's words and counts, null when empty (for prefetching).
  const void* block() const { return base(); }

  // Moves the words into an entry of `pool`, where copies of the list share them (see TextPool);
  // the list reads, compares and edits as before, and an edit first takes its own block again.
  // For lists that are mostly copied and released, not edited: the key order of a row as read.
  void share_in(TextPool& pool);
  // Whether the words sit in a pool's block.
  bool pooled() const { return (reinterpret_cast<uintptr_t>(p_) & SHARED) != 0; }

  friend bool operator==(const KeyList& a, const KeyList& b);
  friend bool operator==(const KeyList& a, const std::vector<std::string>& b);

 private:
  // Full-width counts: a hostile row's words can add up to more than 4 GiB.
  struct Head {
    size_t count;
    size_t used;  // bytes of words
    size_t cap;   // bytes of room for words
  };
  static constexpr size_t HEAD = sizeof(Head);
  static constexpr unsigned char LONG = 255;

  static std::pair<std::string_view, const unsigned char*> read(const unsigned char* at) {
    size_t n = at[0];
    ++at;
    if (n == LONG) {
      size_t len = 0;
      std::memcpy(&len, at, sizeof len);
      n = len;
      at += sizeof len;
    }
    return {std::string_view(reinterpret_cast<const char*>(at), n), at + n};
  }
  Head head() const {
    Head h;
    std::memcpy(&h, base(), HEAD);
    return h;
  }
  void set_head(Head h) { std::memcpy(p_, &h, HEAD); }
  unsigned char* words() const { return base() + HEAD; }
  // Gives the block room for `cap` bytes of words, keeping the words it holds.
  void grow_to(size_t cap);
  // Before an edit: a list in a pool's block takes a block of its own.
  void unshare();

  // The low bit of `p_`: it points at the length of a pool entry (an even address), and the
  // counts and words follow that four-byte length, with no room to spare.
  static constexpr uintptr_t SHARED = 1;
  static constexpr size_t ENTRY_LENGTH = 4;
  unsigned char* base() const {
    const auto at = reinterpret_cast<uintptr_t>(p_);
    if (!(at & SHARED)) return p_;
    return reinterpret_cast<unsigned char*>((at & ~SHARED) + ENTRY_LENGTH);
  }
  const char* entry() const { return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p_) & ~SHARED); }

  unsigned char* p_ = nullptr;  // null when empty; an own block, or a tagged pool entry
};

// Written as a list of strings: ["f", "s"].
void describe(std::string& out, const KeyList& v);

}  // namespace pelm::doc
