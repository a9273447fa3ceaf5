// libFuzzer target for `decode_with`: a success holds exactly width x height x 4 bytes, agrees
// with `probe`, and a failure is a prefixed error text. Built only with clang and -DPELM_FUZZ=ON
// (see probe_fuzz.cpp); the limit keeps each run small.
#include <cstdint>
#include <cstdlib>

#include "media/decode/decode.h"
#include "media/decode/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm::media;
  const std::span<const uint8_t> bytes(data, size);
  const auto d = decode_with(bytes, 1u << 20);
  if (!d) {
    fuzz::check_error(d.error());
    return 0;
  }
  if (d->rgba.size() != uint64_t{d->width} * d->height * 4) std::abort();
  const auto p = probe(bytes, 1u << 20);
  if (!p || p->first != d->width || p->second != d->height) std::abort();
  return 0;
}
