// Backing large tables with huge pages. A full layout of a large page fills tables of tens of
// megabytes that are freshly mapped on every computation (the allocator hands blocks that large
// straight back to the system); with ordinary pages every 4 KiB written first costs a fault.
// Advised before they are first written, such blocks fault 2 MiB at a time.
//
//   std::vector<Node> nodes;
//   nodes.reserve(n);
//   advise_huge_pages(nodes.data(), nodes.capacity() * sizeof(Node));
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace pelm::doc::layout {

// Asks the system to back the whole 2 MiB pages inside [p, p + bytes) with huge pages. Only a
// hint: it changes no contents and is ignored where not supported. Blocks under a few huge pages
// are left alone, as they are usually reused from the allocator's own memory.
inline void advise_huge_pages(const void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t HUGE_PAGE = uintptr_t{2} << 20;
  if (bytes < 4 * HUGE_PAGE) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(HUGE_PAGE - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

// `v.reserve(n)`, with the block advised for huge pages when it is new and large.
template <class Vector>
void reserve_huge(Vector& v, size_t n) {
  if (n <= v.capacity()) return;
  v.reserve(n);
  advise_huge_pages(v.data(), v.capacity() * sizeof(*v.data()));
}

}  // namespace pelm::doc::layout
