// libFuzzer target for `Transform::from_icc`: any bytes are refused or give a transform whose
// converter runs over every 8-bit grey and leaves alpha alone. Built only with clang and
// -DPELM_FUZZ=ON (see decode/probe_fuzz.cpp).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/icc/transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm::media;
  const auto t = Transform::from_icc(std::span<const uint8_t>(data, size));
  if (!t) return 0;
  (void)t->is_identity();
  std::vector<uint8_t> px;
  for (int v = 0; v < 256; ++v) {
    px.insert(px.end(), {uint8_t(v), uint8_t(255 - v), uint8_t(v * 7), uint8_t(v)});
  }
  t->apply(px);
  for (int v = 0; v < 256; ++v) {
    if (px[4 * v + 3] != v) std::abort();
  }
  return 0;
}
