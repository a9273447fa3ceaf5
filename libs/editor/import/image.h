// Image files: which paths name raster images that the image import recognises.
//
//   is_image_path("photos/Cover.JPG");   // true
//   is_image_path("icon.svg");           // false
#pragma once

#include <string_view>

namespace pelm::editor::import {

// Whether the extension (any ASCII case) is one of png, jpg, jpeg, gif, webp, bmp, tif, tiff,
// heic, heif, avif. A path without an extension, or with one that is not UTF-8, is not.
bool is_image_path(std::string_view path);

}  // namespace pelm::editor::import
