// libFuzzer target for `decode_level`: the first byte picks the halvings, the rest is the file. A
// success holds exactly one level of the size `level_size` gives. Built only with clang and
// -DPELM_FUZZ=ON (see probe_fuzz.cpp).
#include <cstdint>
#include <cstdlib>

#include "media/decode/decode.h"
#include "media/decode/fuzz_check.h"
#include "media/mip/level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm::media;
  if (size == 0) return 0;
  const uint32_t wanted = data[0] % 20;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  int calls = 0;
  const auto l = decode_level(bytes, 1u << 20, [&](uint32_t, uint32_t) {
    ++calls;
    return wanted;
  });
  if (calls > 1) std::abort();
  if (!l) {
    fuzz::check_error(l.error());
    return 0;
  }
  const auto [w, h] = level_size(l->width, l->height, wanted);
  if (calls != 1 || l->level_width != w || l->level_height != h ||
      l->rgba.size() != uint64_t{w} * h * 4) {
    std::abort();
  }
  return 0;
}
