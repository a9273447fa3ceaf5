// Pixel buffers whose allocation may fail: a refused allocation is an empty result the caller turns
// into its error value, never an exception leaving the library or an abort.
//
//   auto pixels = try_bytes(uint64_t{w} * h * 4);
//   if (!pixels) return fail("png: image too large");
#pragma once

#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "media/mip/bytes.h"

namespace pelm::media::internal {

// `n` bytes (not zero-filled), or nothing when they cannot be had (or do not fit the address
// space).
inline std::optional<Bytes> try_bytes(uint64_t n) {
  if (n > std::numeric_limits<size_t>::max() / 2) return std::nullopt;
  try {
    return Bytes(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

}  // namespace pelm::media::internal
