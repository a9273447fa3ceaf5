// libFuzzer target for the image import: `prepare` on any bytes either fails with one of its
// error texts or gives bytes whose asset path names their hash, within the canvas's side limit.
// Built only with clang and -DPELM_FUZZ=ON; give it room for one full-size decode:
//   build/fuzz/libs/editor/import_image_fuzz -max_total_time=600 -rss_limit_mb=4096
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "editor/import/image.h"

using namespace pelm::editor::import;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  (void)size_of(bytes);
  (void)jpeg_size(bytes);
  auto p = prepare(std::vector<uint8_t>(data, data + size));
  if (!p) {
    const std::string_view m = p.error();
    if (m != "not a PNG or JPEG image" && !m.starts_with("the image is too large to import") &&
        !m.starts_with("the image cannot be read (") && !m.starts_with("png: "))
      std::abort();
    return 0;
  }
  if (p->width == 0 || p->height == 0 || p->width > MAX_SIDE || p->height > MAX_SIDE) std::abort();
  if (p->path != asset_path(p->bytes, p->kind)) std::abort();
  if (sniff(p->bytes) != p->kind) std::abort();
  return 0;
}
