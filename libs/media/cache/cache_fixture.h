// A fixture folder for the cache and resolve tests, made fresh in a temporary directory:
//
//   <tmp>/p/a.png, p/Assets/a.png, p/other/c.png     plain images
//   <tmp>/p/in-link.png -> p/other/c.png             a link that stays inside
//   <tmp>/p/out-link.png -> <tmp>/out.png            a link that leads out
//   <tmp>/p/dir-link -> p/other                      a link to a folder inside
//   <tmp>/p/out-dir -> <tmp>/outside                 a link to a folder outside
//   <tmp>/p/fifo                                     a FIFO
//   <tmp>/p/text.txt                                 not an image
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "media/testing/fixtures.h"

namespace pelm::media::testing {

// A resolved path as a std::filesystem::path, for comparisons by component.
inline std::optional<std::filesystem::path> as_path(const std::optional<std::string>& p) {
  if (!p) return std::nullopt;
  return std::filesystem::path(*p);
}

inline void write_file(const std::filesystem::path& p, std::span<const uint8_t> bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct CacheFolder {
  std::filesystem::path tmp;
  std::filesystem::path p;

  CacheFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "media-cache-XXXXXX").string();
    tmp = std::filesystem::canonical(::mkdtemp(templ.data()));
    p = tmp / "p";
    namespace fs = std::filesystem;
    fs::create_directories(p / "Assets");
    fs::create_directories(p / "other");
    fs::create_directories(tmp / "outside");
    Bytes png = make_png({.width = 3, .height = 2});
    for (auto f : {p / "a.png", p / "Assets" / "a.png", p / "other" / "c.png", tmp / "out.png",
                   tmp / "outside" / "x.png"}) {
      write_file(f, png);
    }
    fs::create_symlink(p / "other" / "c.png", p / "in-link.png");
    fs::create_symlink(tmp / "out.png", p / "out-link.png");
    fs::create_directory_symlink(p / "other", p / "dir-link");
    fs::create_directory_symlink(tmp / "outside", p / "out-dir");
    ::mkfifo((p / "fifo").c_str(), 0600);
    std::ofstream(p / "text.txt") << "not an image";
  }
  ~CacheFolder() {
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
  }
  CacheFolder(const CacheFolder&) = delete;
  CacheFolder& operator=(const CacheFolder&) = delete;
};

}  // namespace pelm::media::testing
