#include "editor/import/image.h"

#include <gtest/gtest.h>

namespace pelm::editor::import {
namespace {

TEST(ImagePath, ExtensionsInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"photo.JPG", true},  {"a/b/c.png", true}, {"x.jpeg", true},   {"x.Gif", true},
      {"x.webp", true},     {"x.bmp", true},     {"x.TIF", true},    {"x.tiff", true},
      {"x.heic", true},     {"x.heif", true},    {"x.avif", true},   {"photo.svg", false},
      {"png", false},       {".png", false},     {"dir.png/", true}, {"x.png.txt", false},
      {"x.p\xffng", false}, {"", false},         {"x.", false},
  };
  for (auto [path, want] : cases) EXPECT_EQ(is_image_path(path), want) << path;
}

}  // namespace
}  // namespace pelm::editor::import
