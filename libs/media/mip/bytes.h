// Bytes: the byte buffer of decoded images, mip levels and profiles.
//
//   Bytes pixels(uint64_t{w} * h * 4);   // not zero-filled: the decoder writes every byte
//
// A std::vector of bytes whose allocator leaves new elements uninitialised when the vector is
// sized (every pixel buffer here is written in full before it is read, so zero-filling would be a
// wasted pass over the memory) and asks the system for huge pages when a buffer is large (a
// 4096 x 4096 image is 64 MiB; with ordinary pages its first touch costs 16,384 page faults).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace pelm::media {

namespace internal {
// Raw storage for `bytes` bytes (huge-page aligned and advised above 2 MiB); throws std::bad_alloc.
void* allocate_buffer(size_t bytes);
void free_buffer(void* p) noexcept;
}  // namespace internal

template <class T>
struct BufferAllocator {
  using value_type = T;

  BufferAllocator() = default;
  template <class U>
  BufferAllocator(const BufferAllocator<U>&) noexcept {}

  T* allocate(size_t n) { return static_cast<T*>(internal::allocate_buffer(n * sizeof(T))); }
  void deallocate(T* p, size_t) noexcept { internal::free_buffer(p); }

  // Sizing default-initialises (leaves bytes as they are); copies and fills construct as usual.
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(p)) U;
    } else {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  }

  template <class U>
  friend bool operator==(const BufferAllocator&, const BufferAllocator<U>&) {
    return true;
  }
};

using Bytes = std::vector<uint8_t, BufferAllocator<uint8_t>>;

}  // namespace pelm::media
