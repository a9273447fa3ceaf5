/*
 * Reports an oversized length on stderr, then aborts without returning.
 */
#include "doc/delta/wire.h"

#include <cstdio>
#include <cstdlib>

namespace pelm::doc::delta {

void length_overflow() {
  std::fputs("delta: length exceeds u32::MAX\n", stderr);
  std::abort();
}

}  // namespace pelm::doc::delta
