// Rc: shared ownership for values that never leave one thread.
//
//   Rc<const Image> a = Rc<const Image>::make(std::move(image));
//   Rc<const Image> b = a;          // a plain increment, no atomic operation
//   assert(a == b && a.use_count() == 2);
//
// The count is an ordinary integer, so an Rc and every copy of it must stay on the thread that made
// it. The image cache hands these out; a cache hit is then one lookup and one increment.
#pragma once

#include <cstddef>
#include <utility>

namespace pelm::media {

template <class T>
class Rc {
 public:
  Rc() = default;
  template <class... Args>
  static Rc make(Args&&... args) {
    Rc r;
    r.block_ = new Block{1, T(std::forward<Args>(args)...)};
    return r;
  }
  Rc(const Rc& o) noexcept : block_(o.block_) {
    if (block_) ++block_->count;
  }
  Rc(Rc&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
  Rc& operator=(Rc o) noexcept {
    std::swap(block_, o.block_);
    return *this;
  }
  ~Rc() {
    if (block_ && --block_->count == 0) delete block_;
  }

  T* get() const { return block_ ? &block_->value : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return block_->value; }
  explicit operator bool() const { return block_ != nullptr; }
  size_t use_count() const { return block_ ? block_->count : 0; }
  friend bool operator==(const Rc& x, const Rc& y) { return x.block_ == y.block_; }

 private:
  struct Block {
    size_t count;
    T value;
  };
  Block* block_ = nullptr;
};

}  // namespace pelm::media
