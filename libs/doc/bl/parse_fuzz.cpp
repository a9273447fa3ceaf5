// libFuzzer target over the page reader and the authoring reader. No input may crash them; a page
// the reader accepts must print back as read and, printed canonically, read back to the same page.
// Built only with -DPELM_FUZZ=ON and clang (see bl/sources.cmake):
//
//   build/blp-fuzz/libs/doc/bl_parse_fuzz -max_len=4096 libs/doc/bl/testdata/corpus
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "doc/bl/roundtrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm::doc;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto fault = bl::check_round_trip(text); fault && fault->stage != "read") {
    std::fprintf(stderr, "round trip fault: %s\n", fault->to_string().c_str());
    std::abort();
  }

  uint64_t next = 1;
  auto rows = bl::parse_authoring(text, [&] { return Id{next++}; });
  if (rows) {
    // Whatever the authoring reader builds must print.
    const std::string printed = bl::print(*rows);
    if (printed.empty()) std::abort();
  }
  return 0;
}
