#include "media/mip/bytes.h"

#include <sys/mman.h>

#include <cstdlib>

namespace pelm::media::internal {
namespace {

constexpr size_t HUGE_PAGE = size_t{2} << 20;

}  // namespace

void* allocate_buffer(size_t bytes) {
  if (bytes >= HUGE_PAGE) {
    if (bytes > SIZE_MAX - HUGE_PAGE) throw std::bad_alloc();
    const size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* p = std::aligned_alloc(HUGE_PAGE, rounded);
    if (!p) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    // Advice only: where huge pages are unavailable the memory works as ordinary pages.
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
  }
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (!p) throw std::bad_alloc();
  return p;
}

void free_buffer(void* p) noexcept {
  std::free(p);
}

}  // namespace pelm::media::internal
