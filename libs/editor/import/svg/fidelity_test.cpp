// The import against an independent SVG renderer. Every import/testdata/svg_fidelity/*.svg is
// imported, placed in a frame of the SVG's size and drawn by the CPU renderer at 1×; the picture
// is compared with what `rsvg-convert` draws from the same file. Where that renderer departs from
// the SVG rules for a file, a hand-written equivalent `<name>.ref.svg` beside it (the same
// picture without the feature under test) is drawn as the reference instead. The reference
// renderer installed here ignores the CSS `transform` property and `transform-origin`, angles
// in turns, markers on rect, circle and ellipse, square caps on subpaths of no length, a
// symbol's own transform and size, `systemLanguage` on the root and the fallback colour of a
// gradient without stops; it paints a gradient of no radius with its first colour and an
// href loop with nothing. Each `.ref.svg` says which of these it stands in for.
//
// Pixels are compared premultiplied, channel by channel, in 8-bit levels: the mean difference
// over all channels must stay within 2 levels, and at most 1 % of the pixels may differ by more
// than 32 levels in some channel. Set PELM_FIDELITY_OUT to a folder to get both pictures of every
// file written there.
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "editor/import/svg/convert.h"
#include "render_soft/render/renderer.h"

extern char** environ;

namespace pelm::editor::import {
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

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "svg-fidelity-XXXXXX").string();
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Premultiplied RGBA8 rows back to back.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

std::optional<Picture> read_png(const fs::path& file) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, file.c_str())) return std::nullopt;
  img.format = PNG_FORMAT_RGBA;
  Picture p;
  p.width = static_cast<int>(img.width);
  p.height = static_cast<int>(img.height);
  p.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, p.rgba.data(), 0, nullptr)) return std::nullopt;
  for (size_t i = 0; i < p.rgba.size(); i += 4) {
    const int a = p.rgba[i + 3];
    for (int k = 0; k < 3; ++k) p.rgba[i + k] = static_cast<uint8_t>((p.rgba[i + k] * a + 127) / 255);
  }
  return p;
}

void write_png(const Picture& p, const fs::path& file) {
  std::vector<uint8_t> straight = p.rgba;
  for (size_t i = 0; i < straight.size(); i += 4) {
    const int a = straight[i + 3];
    for (int k = 0; k < 3; ++k)
      straight[i + k] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255, (straight[i + k] * 255 + a / 2) / a));
  }
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(p.width);
  img.height = static_cast<png_uint_32>(p.height);
  img.format = PNG_FORMAT_RGBA;
  png_image_write_to_file(&img, file.c_str(), 0, straight.data(), 0, nullptr);
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The import drawn in a frame of the SVG's size at the origin, so that the frame's pixels are
// the SVG's canvas.
std::optional<Picture> render_import(const std::string& text, int width, int height) {
  auto got = import(text, "Fixture", [] { return text::fonts::Fonts::bundled(); });
  if (!got) {
    ADD_FAILURE() << "import failed: " << got.error();
    return std::nullopt;
  }
  doc::Element frame(doc::Id{uint64_t(1) << 40}, doc::ElementKind::Frame{});
  frame.position = doc::Position{doc::Coord::Value{0}, doc::Coord::Value{0}};
  frame.size = doc::Size{doc::Dim::Fixed{double(width)}, doc::Dim::Fixed{double(height)}, std::nullopt};
  frame.flags.clip = true;
  frame.children.push_back(std::move(got->element));
  doc::Document page;
  page.roots.push_back(std::move(frame));
  soft::Renderer r = soft::Renderer().with_fonts(text::fonts::Fonts::bundled());
  const doc::layout::Layout layout = r.layout(page);
  auto px = r.render(page, layout, page.roots[0].id, 1.0);
  if (!px) {
    ADD_FAILURE() << "render failed: " << message(px.error());
    return std::nullopt;
  }
  Picture p;
  p.width = px->width();
  p.height = px->height();
  for (int32_t y = 0; y < p.height; ++y) {
    const auto row = px->row(y);
    p.rgba.insert(p.rgba.end(), row.begin(), row.end());
  }
  return p;
}

struct Diff {
  double mean = 0;
  double far_fraction = 0;
};

Diff compare(const Picture& mine, const Picture& ref) {
  double sum = 0;
  size_t far = 0;
  const size_t pixels = size_t(ref.width) * ref.height;
  for (size_t i = 0; i < pixels; ++i) {
    int worst = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = std::abs(int(mine.rgba[i * 4 + k]) - int(ref.rgba[i * 4 + k]));
      sum += d;
      worst = std::max(worst, d);
    }
    far += worst > 32;
  }
  return {sum / (double(pixels) * 4), double(far) / double(pixels)};
}

TEST(SvgFidelity, ImportsDrawLikeTheReferenceRenderer) {
  if (!run({"rsvg-convert", "--version"})) GTEST_SKIP() << "rsvg-convert is not installed";
  const fs::path dir = fs::path(PELM_TESTDATA) / "import" / "testdata" / "svg_fidelity";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() == ".svg" && !name.ends_with(".ref.svg")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 20u);
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const char* out_dir = std::getenv("PELM_FIDELITY_OUT");
  for (const auto& f : files) {
    SCOPED_TRACE(f.filename().string());
    fs::path source = f;
    if (fs::path alt = fs::path(f).replace_extension(".ref.svg"); fs::exists(alt)) source = alt;
    const fs::path png = tmp.path() / (f.stem().string() + ".png");
    ASSERT_TRUE(run({"rsvg-convert", "-o", png.string(), source.string()}));
    const std::optional<Picture> ref = read_png(png);
    ASSERT_TRUE(ref) << "no reference picture";
    const std::optional<Picture> mine = render_import(read_text(f), ref->width, ref->height);
    if (!mine) continue;
    ASSERT_EQ(mine->width, ref->width);
    ASSERT_EQ(mine->height, ref->height);
    if (out_dir) {
      write_png(*mine, fs::path(out_dir) / (f.stem().string() + ".mine.png"));
      fs::copy_file(png, fs::path(out_dir) / (f.stem().string() + ".ref.png"),
                    fs::copy_options::overwrite_existing);
    }
    const Diff d = compare(*mine, *ref);
    EXPECT_LE(d.mean, 2.0) << "mean difference";
    EXPECT_LE(d.far_fraction, 0.01) << "pixels more than 32 levels apart";
  }
}

}  // namespace
}  // namespace pelm::editor::import
