// TextPool: makes many immutable texts that share a few heap blocks, for the reader, which keeps
// every row of a page as written (`Element::source`). A page of a million rows would otherwise
// hold a million row-text blocks: a million allocations to read it, a million frees to release
// it, and a million more of each for every copy.
//
// The pool fills blocks one after another with entries (see `OptText`); each text it hands out
// holds a reference to its block, and a copy of that text takes one more instead of copying the
// characters. A block is freed when the pool has moved on from it and the last text in it is gone
// (released, or dropped by an edit). The texts of one block may thus keep the block's other
// characters alive; that is at most the size of the text the pool was given.
//
//   TextPool pool;
//   OptText row = pool.add("0000000000000001 r");  // reads, compares and prints as any OptText
#pragma once

#include <cstddef>
#include <string_view>

#include "doc/model/record.h"

namespace pelm::doc {

class TextPool {
 public:
  TextPool() = default;
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;
  ~TextPool();

  // The text as an OptText in the pool's current block; a text too long to share a block gets a
  // block of its own, as any OptText.
  OptText add(std::string_view text);
  // Copies `bytes` into an entry of the current block and takes a reference to the block for the
  // caller, who gives it back with `OptText::release_entry`. Returns where the entry's length
  // starts (its bytes follow it), or null for bytes too long to share a block.
  const char* add_entry(std::string_view bytes);

  // A text longer than this gets its own block.
  static constexpr size_t MOST_SHARED = size_t{64} << 10;

 private:
  // Blocks grow from the first size to the largest, so that a small page takes a small block.
  static constexpr size_t FIRST_BLOCK = size_t{1} << 10;
  static constexpr size_t LARGEST_BLOCK = size_t{1} << 20;

  void start_block(size_t need);

  char* block_ = nullptr;  // the block being filled, null before the first text
  size_t used_ = 0;
  size_t cap_ = 0;
  size_t next_cap_ = FIRST_BLOCK;
};

}  // namespace pelm::doc
