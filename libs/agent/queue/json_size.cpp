#include "agent/queue/json_size.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "json/write.h"

namespace pelm::agent::queue {

namespace {

size_t digits(uint64_t n) {
  size_t count = 1;
  for (; n >= 10; n /= 10) ++count;
  return count;
}

size_t escaped_ascii(unsigned char c) {
  switch (c) {
    case '"': case '\\': case '\b': case '\f': case '\n': case '\r': case '\t':
      return 2;
    default:
      return c < 0x20 ? 6 : 1;
  }
}

// The bytes of a string literal as the writer produces it: escapes for quotes, backslashes and
// control characters, UTF-8 copied, and one U+FFFD (3 bytes) for each invalid sequence. A byte
// that breaks off a sequence is read again as the start of the next one.
size_t string_size(std::string_view s) {
  size_t total = 2;
  size_t pending = 0;  // bytes of the current sequence seen so far
  int remaining = 0;   // continuation bytes still expected
  unsigned char lo = 0x80, hi = 0xBF;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (remaining == 0 && c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++total;  // the common case: printable ASCII
      continue;
    }
    if (remaining > 0) {
      if (c >= lo && c <= hi) {
        ++pending;
        lo = 0x80, hi = 0xBF;
        if (--remaining == 0) total += pending, pending = 0;
        continue;
      }
      total += 3, remaining = 0, pending = 0;  // broken sequence: re-read this byte
      lo = 0x80, hi = 0xBF;
    }
    if (c < 0x80) {
      total += escaped_ascii(c);
    } else if (c >= 0xC2 && c <= 0xDF) {
      remaining = 1, pending = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      remaining = 2, pending = 1;
      lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
      remaining = 3, pending = 1;
      lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
      total += 3;
    }
  }
  return remaining > 0 ? total + 3 : total;
}

size_t float_size(double x) {
  if (!std::isfinite(x)) return 4;  // null
  std::array<char, 64> buffer{};
  char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), x);
  return static_cast<size_t>(end - buffer.data());
}

size_t scalar_size(const json::Value& v) {
  using T = json::Value::value_t;
  switch (v.type()) {
    case T::null: return 4;
    case T::boolean: return v.get<bool>() ? 4 : 5;
    case T::string: return string_size(v.get_ref<const std::string&>());
    case T::number_unsigned: return digits(v.get<uint64_t>());
    case T::number_integer: {
      const int64_t n = v.get<int64_t>();
      return n < 0 ? 1 + digits(0 - static_cast<uint64_t>(n)) : digits(static_cast<uint64_t>(n));
    }
    case T::number_float: return float_size(v.get<double>());
    default: return json::write(v).size();  // binary and discarded values never come from text
  }
}

// One open container on the walk's stack.
struct Frame {
  const json::Value* container;
  json::Value::const_iterator next;
};

// A stack that lives inline up to 64 levels and spills to the heap beyond.
class FrameStack {
 public:
  bool empty() const { return size_ == 0; }
  Frame& top() { return size_ <= inline_.size() ? inline_[size_ - 1] : spill_.back(); }
  void push(Frame f) {
    if (size_ < inline_.size()) inline_[size_] = f;
    else spill_.push_back(f);
    ++size_;
  }
  void pop() {
    if (size_ > inline_.size()) spill_.pop_back();
    --size_;
  }

 private:
  std::array<Frame, 64> inline_{};
  std::vector<Frame> spill_;
  size_t size_ = 0;
};

}  // namespace

size_t json_size(const json::Value& value) {
  if (!value.is_structured()) return scalar_size(value);
  size_t total = 0;
  FrameStack stack;
  auto open = [&](const json::Value& v) {
    total += 2;  // brackets or braces
    stack.push(Frame{&v, v.cbegin()});
  };
  open(value);
  while (!stack.empty()) {
    Frame& f = stack.top();
    if (f.next == f.container->cend()) {
      stack.pop();
      continue;
    }
    if (f.next != f.container->cbegin()) total += 1;  // comma
    const bool object = f.container->is_object();
    if (object) total += string_size(f.next.key()) + 1;  // "key":
    const json::Value& item = *f.next;
    ++f.next;
    if (item.is_structured()) open(item);
    else total += scalar_size(item);
  }
  return total;
}

}  // namespace pelm::agent::queue
