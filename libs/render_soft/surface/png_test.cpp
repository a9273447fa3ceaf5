/*
 * Runs save_png against a real directory and checks the result through libpng and the file system.
 * Each test gets its own randomly named directory from the fixture, so counting its entries also
 * shows whether a temporary file was left over. The cases cover unchanged pixel bytes, a symbolic
 * link at the target and a failing open.
 */
#include "render_soft/surface/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/entropy.h"

namespace pelm::soft {
namespace {

namespace fs = std::filesystem;

class SavePngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("render_soft_png_" + std::to_string(base::random_u64()));
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Reads an RGBA8 PNG back with libpng; empty on failure.
std::vector<uint8_t> read_png(const std::string& path, uint32_t& w, uint32_t& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  w = image.width;
  h = image.height;
  return out;
}

// The first pixel is translucent on purpose: straight alpha would turn its red of 10 into about 10
// × 255 / 40 = 64, so a conversion in the writer would break the byte comparison.
raster::Pixmap sample() {
  raster::Pixmap pm = *raster::Pixmap::create(3, 2);
  pm.view().set_pixel(0, 0, {10, 20, 30, 40});
  pm.view().set_pixel(2, 1, {255, 0, 128, 255});
  return pm;
}

TEST_F(SavePngTest, WritesThePremultipliedBytesAsTheyAre) {
  const std::string path = (dir_ / "out.png").string();
  ASSERT_TRUE(save_png(path, sample()));
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> bytes = read_png(path, w, h);
  EXPECT_EQ(w, 3u);
  EXPECT_EQ(h, 2u);
  const raster::Pixmap want = sample();
  EXPECT_EQ(bytes, std::vector<uint8_t>(want.data().begin(), want.data().end()));
  // No temporary sibling is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SavePngTest, ReplacesASymbolicLinkInsteadOfFollowingIt) {
  const fs::path victim = dir_ / "victim.txt";
  std::ofstream(victim) << "keep";
  const fs::path link = dir_ / "link.png";
  fs::create_symlink(victim, link);
  ASSERT_TRUE(save_png(link.string(), sample()));
  // The rename swaps the directory entry itself, so the name is now a regular file and the old
  // link's target keeps its text.
  EXPECT_FALSE(fs::is_symlink(link));
  std::ifstream in(victim);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
}

// The parent directory does not exist, so opening the temporary file fails; the error must still
// name the requested path, not the temporary one.
TEST_F(SavePngTest, FailureNamesThePathAndTheError) {
  const std::string path = (dir_ / "missing" / "out.png").string();
  const std::expected<void, std::string> r = save_png(path, sample());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), path + ": No such file or directory");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
}  // namespace pelm::soft
