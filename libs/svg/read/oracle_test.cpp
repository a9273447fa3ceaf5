// The resolved tree against an independent SVG renderer. Every testdata/oracle/*.svg is read,
// filled with the rasteriser at 1× (test_render.h) and compared with what `rsvg-convert` draws
// from the same file, or from a hand-written equivalent `<name>.ref.svg` where that renderer
// departs from the SVG rules (gradient href loops, zero radii). Pixels are compared
// premultiplied, channel by channel, in 8-bit levels: the mean difference over all channels
// must stay within 1 level, and at most 0.5% of the pixels may differ by more than 32 levels
// in some channel. Anti-aliasing and gradient
// interpolation differ slightly between two renderers; a wrong geometry, paint, transform, clip
// or mask moves far more than that.
#include <cairo.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "svg/read/reader.h"
#include "svg/read/test_files.h"
#include "svg/read/test_render.h"

extern char** environ;

namespace pelm::svg {
namespace {

namespace fs = std::filesystem;

bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool have_oracle() {
  return run({"rsvg-convert", "--version"});
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "svg-oracle-XXXXXX").string();
    if (mkdtemp(tmpl.data())) path_ = tmpl;  // mkdtemp makes it 0700
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Diff {
  double mean = 0;
  double far_fraction = 0;
  int width = 0, height = 0;
};

std::optional<Diff> compare(const fs::path& svg, const fs::path& png) {
  auto tree = read(read_file(svg));
  if (!tree) {
    ADD_FAILURE() << "read failed: " << tree.error().message;
    return std::nullopt;
  }
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    ADD_FAILURE() << "no reference picture";
    return std::nullopt;
  }
  cairo_surface_flush(s);
  Diff d;
  d.width = cairo_image_surface_get_width(s);
  d.height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const std::vector<float> mine = render_tree(*tree, d.width, d.height);
  double sum = 0;
  size_t far = 0;
  for (int y = 0; y < d.height; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
    for (int x = 0; x < d.width; ++x) {
      const uint32_t p = row[x];
      const int ref[4] = {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255), int(p >> 24)};
      int worst = 0;
      for (int k = 0; k < 4; ++k) {
        const float v = std::clamp(mine[(size_t(y) * d.width + x) * 4 + k], 0.0f, 1.0f);
        const int diff = std::abs(int(std::lround(v * 255)) - ref[k]);
        sum += diff;
        worst = std::max(worst, diff);
      }
      far += worst > 32;
    }
  }
  cairo_surface_destroy(s);
  if (const char* dir = std::getenv("PELM_ORACLE_OUT")) {
    // Writes this side's picture next to the reference, for looking at a failure.
    cairo_surface_t* o = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, d.width, d.height);
    unsigned char* od = cairo_image_surface_get_data(o);
    const int os = cairo_image_surface_get_stride(o);
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        const float* m = &mine[(size_t(y) * d.width + x) * 4];
        auto b = [&](int k) { return uint32_t(std::lround(std::clamp(m[k], 0.0f, 1.0f) * 255)); };
        reinterpret_cast<uint32_t*>(od + size_t(y) * os)[x] =
            b(3) << 24 | b(0) << 16 | b(1) << 8 | b(2);
      }
    cairo_surface_mark_dirty(o);
    cairo_surface_write_to_png(o, (fs::path(dir) / (svg.stem().string() + ".mine.png")).c_str());
    cairo_surface_destroy(o);
    fs::copy_file(png, fs::path(dir) / (svg.stem().string() + ".ref.png"),
                  fs::copy_options::overwrite_existing);
  }
  const double pixels = double(d.width) * d.height;
  d.mean = sum / (pixels * 4);
  d.far_fraction = far / pixels;
  return d;
}

TEST(Oracle, CorpusMatchesReferenceRenderer) {
  if (!have_oracle()) GTEST_SKIP() << "rsvg-convert is not installed";
  const fs::path dir = fs::path(PELM_TESTDATA) / "testdata" / "oracle";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".svg" && !e.path().filename().string().ends_with(".ref.svg"))
      files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 100u);
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  for (const auto& f : files) {
    SCOPED_TRACE(f.filename().string());
    const fs::path png = tmp.path() / (f.stem().string() + ".png");
    // Where the reference renderer departs from the SVG rules for a file, a hand-written
    // equivalent beside it (`<name>.ref.svg`) is what it draws instead.
    fs::path source = f;
    if (fs::path alt = fs::path(f).replace_extension(".ref.svg"); fs::exists(alt)) source = alt;
    ASSERT_TRUE(run({"rsvg-convert", "-o", png.string(), source.string()}));
    auto d = compare(f, png);
    if (!d) continue;
    EXPECT_LE(d->mean, 1.0) << "mean difference over " << d->width << "x" << d->height;
    EXPECT_LE(d->far_fraction, 0.005) << "pixels more than 32 levels apart";
  }
}

}  // namespace
}  // namespace pelm::svg
