#include "base/secret_text.h"

#include <cstring>
#include <utility>

namespace pelm::base {

void wipe_bytes(void* p, size_t n) {
  if (!p || n == 0) return;
  // explicit_bzero is kept by the compiler, unlike a plain memset before a free.
  ::explicit_bzero(p, n);
}

SecretText::SecretText(std::string_view text)
    : data_(new char[text.size() + 1]), size_(text.size()), capacity_(text.size() + 1) {
  std::memcpy(data_.get(), text.data(), text.size());
  data_[text.size()] = 0;
}

SecretText::SecretText(SecretText&& o) noexcept
    : data_(std::move(o.data_)), size_(std::exchange(o.size_, 0)), capacity_(std::exchange(o.capacity_, 0)) {}

SecretText& SecretText::operator=(const SecretText& o) {
  if (this != &o) *this = SecretText(o);
  return *this;
}

SecretText& SecretText::operator=(SecretText&& o) noexcept {
  if (this != &o) {
    release();
    data_ = std::move(o.data_);
    size_ = std::exchange(o.size_, 0);
    capacity_ = std::exchange(o.capacity_, 0);
  }
  return *this;
}

SecretText::~SecretText() { release(); }

void SecretText::clear() {
  wipe_bytes(data_.get(), capacity_);
  size_ = 0;
}

void SecretText::release() {
  clear();
  data_.reset();
  capacity_ = 0;
}

}  // namespace pelm::base
