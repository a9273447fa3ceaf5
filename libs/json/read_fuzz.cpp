// libFuzzer target over the strict reader: no input may crash it, and whatever reads must write
// and read back to an equal value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/equal.h"
#include "json/read.h"
#include "json/write.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto v = pelm::json::read(std::string_view(reinterpret_cast<const char*>(data), size), 64);
  if (!v) return 0;
  auto back = pelm::json::read(pelm::json::write(*v), 64);
  if (!back || !pelm::json::equal(*v, *back)) std::abort();
  return 0;
}
