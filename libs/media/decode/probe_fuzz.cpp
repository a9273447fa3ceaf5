// libFuzzer target for `probe`: any bytes either give a size within the limit or an error text
// with the decoder's prefix. Built only with clang and -DPELM_FUZZ=ON:
//
//   CXX=clang++-16 cmake --preset dev -B build/fuzz -DPELM_FUZZ=ON
//   cmake --build build/fuzz --target media_probe_fuzz
//   build/fuzz/libs/media/media_probe_fuzz corpus/ libs/media/decode/testdata/
#include <cstdint>
#include <cstdlib>

#include "media/decode/decode.h"
#include "media/decode/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm::media;
  const std::span<const uint8_t> bytes(data, size);
  const auto r = probe(bytes, 1u << 20);
  if (r && uint64_t{r->first} * r->second > (1u << 20)) std::abort();
  if (!r) fuzz::check_error(r.error());
  return 0;
}
