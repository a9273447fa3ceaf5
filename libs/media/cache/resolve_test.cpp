#include "media/cache/resolve.h"

#include <gtest/gtest.h>

#include "media/cache/cache_fixture.h"

namespace pelm::media {
namespace {

namespace fs = std::filesystem;
using testing::as_path;

TEST(Resolve, UnconfinedJoinsWithoutTouchingTheFileSystem) {
  // /p does not exist: nothing is looked up, normalised or tested.
  std::optional<fs::path> root = fs::path("/p");
  EXPECT_EQ(resolve(root, NotConfined{}, "Assets/a.png"), "/p/Assets/a.png");
  EXPECT_EQ(resolve(root, NotConfined{}, "./x/../a.png"), "/p/./x/../a.png");
  EXPECT_EQ(resolve(root, NotConfined{}, "/tmp/b.png"), "/tmp/b.png");
  EXPECT_EQ(resolve(std::nullopt, NotConfined{}, "/tmp/b.png"), "/tmp/b.png");
  EXPECT_EQ(resolve(std::nullopt, NotConfined{}, "Assets/a.png"), std::nullopt);
  EXPECT_EQ(resolve(fs::path("/p/"), NotConfined{}, "a.png"), "/p/a.png");
  EXPECT_EQ(resolve(fs::path(""), NotConfined{}, "a.png"), "a.png");
}

TEST(Resolve, ConfinedServesOnlyRegularFilesInsideTheFolder) {
  testing::CacheFolder dir;
  const fs::path& p = dir.p;
  struct Case {
    std::string reference;
    std::optional<fs::path> want;
  };
  const Case cases[] = {
      {"a.png", p / "a.png"},
      {"Assets/a.png", p / "Assets/a.png"},
      {"Assets//./a.png", p / "Assets/a.png"},  // inner empty and "." parts are ignored
      {"in-link.png", p / "other/c.png"},       // a link that stays inside
      {"dir-link/c.png", p / "other/c.png"},    // through a link to a folder inside
      {"out-link.png", std::nullopt},           // a link that leads out
      {"out-dir/x.png", std::nullopt},          // through a link to a folder outside
      {"dir-link", std::nullopt},               // a link to a folder names no file
      {"Assets", std::nullopt},
      {"fifo", std::nullopt},
      {"missing.png", std::nullopt},
      {"../out.png", std::nullopt},
      {"Assets/../a.png", std::nullopt},
      {"./a.png", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {(p / "a.png").string(), std::nullopt},  // absolute
      {std::string("a.png\0.jpg", 10), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(as_path(resolve(p, Confinement{p}, c.reference)), c.want);
  }
  // The folder is compared after its own links are followed, by whole components.
  fs::create_directory_symlink(p, dir.tmp / "p-link");
  EXPECT_EQ(as_path(resolve(p, Confinement{dir.tmp / "p-link"}, "a.png")), p / "a.png");
  EXPECT_EQ(as_path(resolve(dir.tmp, Confinement{p / "Assets"}, "p/Assets/a.png")),
            p / "Assets/a.png");
  EXPECT_EQ(as_path(resolve(p, Confinement{p / "Asset"}, "Assets/a.png")), std::nullopt);
  // No folder, no root, or a folder that does not exist: nothing.
  EXPECT_EQ(as_path(resolve(p, ConfinedNowhere{}, "a.png")), std::nullopt);
  EXPECT_EQ(as_path(resolve(std::nullopt, Confinement{p}, "a.png")), std::nullopt);
  EXPECT_EQ(as_path(resolve(p, Confinement{p / "gone"}, "a.png")), std::nullopt);
}

}  // namespace
}  // namespace pelm::media
