// Shared check of the decoding fuzz targets: every error text carries its decoder's prefix.
#pragma once

#include <cstdlib>
#include <string_view>

#include "media/decode/decode.h"

namespace pelm::media::fuzz {

inline void check_error(const MediaError& e) {
  const std::string_view m = e.message;
  if (m.starts_with("png: ") || m.starts_with("jpeg: ") || m == unsupported()) return;
  std::abort();
}

}  // namespace pelm::media::fuzz
