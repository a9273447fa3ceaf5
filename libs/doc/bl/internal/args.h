// Argument lists of a call, split without touching the heap for the usual short list: a row's
// calls are read by the hundred thousand, and a vector per call was a large share of reading.
//
//   for (std::string_view a : internal::args_in("1, 2")) ...   // "1", "2"
//   const internal::Pieces p = internal::split_in("a,,b");      // "a", "", "b"
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/bl/internal/marks.h"
#include "doc/bl/lex.h"

namespace pelm::doc::bl::internal {

// A short list: the first eight items inline, all of them on the heap past that. The inline
// slots are left unset until written: a list is made for every call read, and clearing them each
// time was a visible share of splitting.
template <class T>
class SmallList {
 public:
  SmallList() {}

  void push_back(T item) {
    if (count_ < SMALL) {
      small_[count_++] = item;
      return;
    }
    if (count_ == SMALL) more_.assign(small_, small_ + SMALL);
    more_.push_back(item);
    ++count_;
  }
  void pop_back() {
    if (count_ > SMALL) {
      more_.pop_back();
      if (count_ - 1 == SMALL) {
        std::copy(more_.begin(), more_.end(), small_);
        more_.clear();
      }
    }
    --count_;
  }
  void clear() {
    count_ = 0;
    more_.clear();
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const T* begin() const { return count_ <= SMALL ? small_ : more_.data(); }
  const T* end() const { return begin() + count_; }
  T* begin() { return count_ <= SMALL ? small_ : more_.data(); }
  T* end() { return begin() + count_; }
  T operator[](size_t i) const { return begin()[i]; }
  T& operator[](size_t i) { return begin()[i]; }
  T front() const { return begin()[0]; }
  T back() const { return begin()[count_ - 1]; }
  std::vector<T> to_vector() const { return {begin(), end()}; }

 private:
  static constexpr size_t SMALL = 8;
  union {
    T small_[SMALL];
  };
  std::vector<T> more_;
  size_t count_ = 0;
};

// The pieces of one text.
using Pieces = SmallList<std::string_view>;

// How a piece of a split forms a call, as `call` would find it: the offset of its opening
// bracket, or one of the two codes below.
constexpr uint32_t NOT_A_CALL = UINT32_MAX;
// The split could not tell (the piece does not balance on its own, or the offset is too large to
// keep): walk the piece with `call`.
constexpr uint32_t CALL_UNKNOWN = UINT32_MAX - 1;

// The trimmed arguments of an argument text together with the call each forms, found in the
// one walk that splits them: the readers of nested values take each argument apart again, and
// walking it once more only to find its brackets was a large share of reading.
struct ArgCalls {
  Pieces args;
  SmallList<uint32_t> calls;

  size_t size() const { return args.size(); }
  std::string_view operator[](size_t i) const { return args[i]; }
  // The call the argument forms; equal to `call(args[i])`.
  std::optional<Call> call_of(size_t i) const { return piece_call(args[i], calls[i]); }

  static std::optional<Call> piece_call(std::string_view piece, uint32_t open) {
    if (open == NOT_A_CALL) return std::nullopt;
    if (open == CALL_UNKNOWN) return call(piece);
    return Call{piece.substr(0, open), piece.substr(open + 1, piece.size() - open - 2),
                piece[open]};
  }
};

// ASCII white space: space, tab, CR, LF, FF, VT.
inline bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// From an index inside a string (after its opening quote): the index of its closing quote, or
// the text's size when it has none. A backslash takes the character after it along.
inline size_t closing_quote(std::string_view text, size_t i) {
  const size_t n = text.size();
  while (i < n) {
    const uint32_t marks = marks16<'"', '\\'>(text, i);
    if (marks == 0) {
      i += 16;
      continue;
    }
    const size_t at = i + static_cast<size_t>(std::countr_zero(marks));
    if (text[at] == '"') return at;
    i = at + 2;
  }
  return n;
}

// As `strip`, and inline where arguments are trimmed by the thousand: white space off both ends,
// each character tested plainly.
inline std::string_view strip_in(std::string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && is_white(text[b])) ++b;
  while (e > b && is_white(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// As `split_args`: every piece between top-level commas, empty pieces kept.
Pieces split_in(std::string_view text);
// As `split_top`: the words of a row body.
Pieces words_in(std::string_view body);
// As `split_trimmed`: those pieces without surrounding white space.
Pieces trimmed_in(std::string_view text);
// As `args_of`: the trimmed pieces, none at all for an empty or blank text.
Pieces args_in(std::string_view inner);
// The two arguments of a text that `args_in` splits into exactly two, or nothing. A short text
// with one comma and no quote or bracket (most positions, sizes and pairs) is cut at its comma
// without the full split.
std::optional<std::pair<std::string_view, std::string_view>> two_args_in(std::string_view inner);
// As `trimmed_in`, with the call of each piece.
ArgCalls trimmed_calls_in(std::string_view text);
// As `args_in`, with the call of each piece.
ArgCalls args_calls_in(std::string_view inner);

}  // namespace pelm::doc::bl::internal
