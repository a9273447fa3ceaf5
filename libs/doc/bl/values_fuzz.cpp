// libFuzzer target for the row-piece readers: the first byte picks a reader, the rest is its text.
// Every text a reader accepts must print to text that reads back to an equal value, prints the same
// again, and (for a balanced one-line input) stays balanced on one line. Built only with
// -DPELM_FUZZ=ON and clang:
//
//   CXX=clang++-16 cmake --preset dev -B build/fuzz -DPELM_FUZZ=ON
//   cmake --build build/fuzz --target bl_values_fuzz
//   build/fuzz/libs/doc/bl_values_fuzz -dict=libs/doc/bl/testdata/values.dict corpus/
//
// A seed corpus is one file per line of testdata/pieces.txt: the kind's index byte, then the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "doc/bl/piece_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm::doc::bl::testing;
  if (size == 0) return 0;
  const auto kind = static_cast<PieceKind>(data[0] % static_cast<uint8_t>(PieceKind::Count));
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const PieceResult r = check_piece(kind, text);
  if (r.fault) {
    std::fprintf(stderr, "%s: %s\n", PIECE_NAMES[static_cast<size_t>(kind)].data(),
                 r.fault->c_str());
    std::abort();
  }
  return 0;
}
