// libFuzzer target over the delta stream decoder. No input may fault; a stream that decodes
// strictly also decodes leniently to the same deltas, and written again it decodes back equal.
// Built only with clang and -DPELM_FUZZ=ON (see delta/sources.cmake):
//
//   build/delta-fuzz/libs/doc/delta_decode_fuzz -max_len=4096
#include <cstdint>
#include <cstdlib>
#include <span>

#include "doc/delta/delta.h"
#include "doc/delta/testing/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm::doc::delta;
  const std::span<const uint8_t> bytes(data, size);
  auto strict = decode_inner(bytes, true);
  auto lenient = decode_inner(bytes, false);
  if (!strict) return 0;
  if (!lenient || !(lenient->deltas == strict->deltas)) std::abort();
  const Bytes again = testing::encode_stream(strict->deltas);
  auto back = decode_inner(again, true);
  if (!back || !(back->deltas == strict->deltas)) std::abort();
  return 0;
}
