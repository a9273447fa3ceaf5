// Argument lists of a call, split without touching the heap for the usual short list: a row's
// calls are read by the hundred thousand, and a vector per call was a large share of reading.
//
//   for (std::string_view a : internal::args_in("1, 2")) ...   // "1", "2"
//   const internal::Pieces p = internal::split_in("a,,b");      // "a", "", "b"
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace pelm::doc::bl::internal {

// A list of pieces of one text: the first eight inline, all of them on the heap past that.
class Pieces {
 public:
  void push_back(std::string_view piece) {
    if (count_ < SMALL) {
      small_[count_++] = piece;
      return;
    }
    if (count_ == SMALL) more_.assign(small_.begin(), small_.end());
    more_.push_back(piece);
    ++count_;
  }
  void pop_back() {
    if (count_ > SMALL) {
      more_.pop_back();
      if (count_ - 1 == SMALL) {
        std::copy(more_.begin(), more_.end(), small_.begin());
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
  const std::string_view* begin() const { return count_ <= SMALL ? small_.data() : more_.data(); }
  const std::string_view* end() const { return begin() + count_; }
  std::string_view* begin() { return count_ <= SMALL ? small_.data() : more_.data(); }
  std::string_view* end() { return begin() + count_; }
  std::string_view operator[](size_t i) const { return begin()[i]; }
  std::string_view& operator[](size_t i) { return begin()[i]; }
  std::string_view front() const { return begin()[0]; }
  std::string_view back() const { return begin()[count_ - 1]; }
  std::vector<std::string_view> to_vector() const { return {begin(), end()}; }

 private:
  static constexpr size_t SMALL = 8;
  std::array<std::string_view, SMALL> small_{};
  std::vector<std::string_view> more_;
  size_t count_ = 0;
};

// ASCII white space: space, tab, CR, LF, FF, VT.
inline bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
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

}  // namespace pelm::doc::bl::internal
