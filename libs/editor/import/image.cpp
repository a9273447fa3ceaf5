#include "editor/import/image.h"

#include <array>

#include "editor/internal/path_name.h"

namespace pelm::editor::import {

bool is_image_path(std::string_view path) {
  const auto ext = internal::extension_of(path);
  if (!ext) return false;
  // Every accepted extension is ASCII, so a non-UTF-8 extension never matches.
  static constexpr std::array<std::string_view, 11> IMAGES{
      "png", "jpg", "jpeg", "gif", "webp", "bmp", "tif", "tiff", "heic", "heif", "avif"};
  for (std::string_view e : IMAGES)
    if (internal::ascii_iequal(*ext, e)) return true;
  return false;
}

}  // namespace pelm::editor::import
