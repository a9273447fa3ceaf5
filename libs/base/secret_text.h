// Text that holds a secret (an API key, a header carrying one): its bytes are overwritten with
// zeros, by a call the optimiser cannot drop, before its memory is released. It has no printed
// form; copies are explicit and are secrets too.
//
//   pelm::base::SecretText key("sk-…");
//   send_header("x-api-key", key.view());
//   key.clear();        // zeroed now; the destructor would do the same
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace pelm::base {

// Overwrites `n` bytes at `p` with zeros, in a way the optimiser keeps.
void wipe_bytes(void* p, size_t n);

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text);
  SecretText(const SecretText& o) : SecretText(o.view()) {}
  SecretText(SecretText&& o) noexcept;
  SecretText& operator=(const SecretText& o);
  SecretText& operator=(SecretText&& o) noexcept;
  ~SecretText();

  std::string_view view() const { return {data_.get(), size_}; }
  const char* c_str() const { return data_ ? data_.get() : ""; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Zeroes every byte of the buffer (its NUL included) and makes the text empty; the buffer
  // stays allocated until the text is destroyed or assigned.
  void clear();
  // The buffer, for checking that `clear` zeroed it: `capacity` bytes at `buffer`.
  const char* buffer() const { return data_.get(); }
  size_t capacity() const { return capacity_; }

  bool operator==(const SecretText& o) const { return view() == o.view(); }

 private:
  void release();
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace pelm::base
