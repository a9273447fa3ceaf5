/*
 * Tests how image fills end up in exported SVG, by writing small files into a temporary folder and
 * searching the exported text and its warnings. Each test builds a page of image-filled rectangles
 * with page_of, wraps it in a Source rooted at some folder, and exports it through run. The cases
 * cover sharing one embedded image, tiling, unreadable or confined sources, and colour-managed
 * images that must be encoded again. Expected ids such as i1 and p2 depend on the order in which
 * definitions are numbered during export.
 */
#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/base64.h"
#include "export/encode/png.h"
#include "export/svg/svg_testing.h"
#include "media/testing/profiles.h"

namespace pelm::exporter::svg {
namespace {

using namespace testing;
using K = doc::ElementKind;
namespace fs = std::filesystem;

// Gives each test its own folder, so relative image names resolve against files that the test
// wrote itself.
class SvgImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and different tests from sharing a
    // folder.
    dir_ = fs::temp_directory_path() /
           ("svg_image_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a 3 × 2 RGBA image, 24 bytes of pixels in one colour, and returns the encoded file so a
  // test can look for exactly those bytes in the output.
  std::vector<uint8_t> write_png(const std::string& name, uint8_t alpha) {
    std::vector<uint8_t> px(3 * 2 * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 200, px[i + 1] = 40, px[i + 2] = 10, px[i + 3] = alpha;
    std::vector<uint8_t> bytes = *encode::png(px, 3, 2);
    write(name, bytes);
    return bytes;
  }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of this statement, so the data is flushed before an
    // export reads the file. A name may hold a subfolder, which must already exist.
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static doc::FillLayer image(const std::string& src, doc::ImageMode mode = doc::ImageMode::Fill) {
    doc::FillLayer f;
    f.paint = doc::Paint::Image{doc::ImageFill{.src = src, .mode = mode}};
    return f;
  }
  // A frame with one 30 × 20 rectangle per source, each filled with that image.
  static doc::Document page_of(const std::vector<std::string>& sources,
                               doc::ImageMode mode = doc::ImageMode::Fill) {
    doc::Element frame = el(0xa1, K::Frame{}, 0, 0, 400, 400);
    // Ids are incremented before use, so the rectangles start at 0xb1 and stay distinct from the
    // frame's 0xa1.
    uint64_t id = 0xb0;
    for (const std::string& s : sources) {
      doc::Element r = el(++id, K::Rect{}, 0, 0, 30, 20);
      r.fills.push_back(image(s, mode));
      frame.children.push_back(r);
    }
    return page({frame});
  }
  // Exports the frame that page_of creates, so the id here must match the one there. A failed
  // export is recorded but yields an empty Doc, which lets the test go on to its other checks.
  Doc run(Source& s, const SvgOptions& o = {}) {
    auto d = export_checked(s, ExportTarget::Element{doc::Id{0xa1}}, o);
    EXPECT_TRUE(d);
    return d ? std::move(*d) : Doc{};
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Stepping by one rather than by the length of the match would also count overlapping
    // occurrences.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  fs::path dir_;
};

// Ten rectangles use the same file, so one image definition and ten references to it are expected.
TEST_F(SvgImageTest, EmbeddedOncePerPathAndKeptByteForByte) {
  const std::vector<uint8_t> bytes = write_png("a.png", 255);
  Source s = Source::create(page_of(std::vector<std::string>(10, "a.png")), dir_);
  const Doc d = run(s);
  EXPECT_EQ(count(d.text, "<image "), 1u);
  // The base64 text must be that of the file as written, which proves that an image needing no
  // colour conversion is not encoded again.
  EXPECT_NE(d.text.find("<image id=\"i1\" width=\"3\" height=\"2\" preserveAspectRatio=\"none\" "
                        "href=\"data:image/png;base64," + base::base64(bytes) + "\"/>"),
            std::string::npos);
  EXPECT_EQ(count(d.text, "<use href=\"#i1\" xlink:href=\"#i1\" transform=\"matrix("), 10u);
  EXPECT_EQ(count(d.text, "<clipPath "), 1u) << "one clip path shared by equal shapes";
  EXPECT_EQ(d.text.find(dir_.string()), std::string::npos) << "no local path in the document";
  EXPECT_TRUE(d.warnings.empty());
}

TEST_F(SvgImageTest, TiledImagesArePatterns) {
  write_png("t.png", 255);
  Source s = Source::create(page_of({"t.png"}, doc::ImageMode::Repeat), dir_);
  const Doc d = run(s);
  // The image is defined first and takes number 1, so the pattern that refers to it is p2. The
  // tile measures 3 × 2, the image's pixel size, and the matrix does the scaling.
  EXPECT_NE(d.text.find("<pattern id=\"p2\" patternUnits=\"userSpaceOnUse\" width=\"3\" height=\"2\" "
                        "patternTransform=\"matrix("),
            std::string::npos)
      << d.text;
  EXPECT_NE(d.text.find("<rect width=\"30\" height=\"20\" fill=\"url(#p2)\"/>"), std::string::npos);
}

// Four bad sources are used 100 times each. The 400 failing fills must give four warnings, one for
// each path, since a failed lookup is remembered as well as a successful one.
TEST_F(SvgImageTest, FailuresWarnOnceAndNameThePathOnlyInWarnings) {
  write("broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
  // Opening a FIFO that has no writer would normally wait forever, so the time limit below catches
  // a reader that opens it without checking the file type first. The rest needs the FIFO to exist,
  // hence ASSERT.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.png").c_str(), 0600), 0);
  fs::create_directories(dir_ / "folder.png");
  std::vector<std::string> srcs;
  for (const char* n : {"missing.png", "broken.png", "pipe.png", "folder.png"})
    for (int i = 0; i < 100; ++i) srcs.push_back(n);
  Source s = Source::create(page_of(srcs), dir_);
  const auto t0 = std::chrono::steady_clock::now();
  const Doc d = run(s);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << "a FIFO never blocks";
  EXPECT_EQ(d.warnings.size(), 4u);
  for (const std::string& w : d.warnings) EXPECT_TRUE(w.starts_with("image ")) << w;
  EXPECT_TRUE(std::find(d.warnings.begin(), d.warnings.end(), "image pipe.png: not a regular file") != d.warnings.end());
  EXPECT_TRUE(std::find(d.warnings.begin(), d.warnings.end(), "image folder.png: not a regular file") != d.warnings.end());
  EXPECT_EQ(d.text.find("<image"), std::string::npos);
  EXPECT_EQ(d.text.find("missing"), std::string::npos);

  // Without a base folder a relative path has nothing to resolve against, and the warning names
  // the path.
  Source nowhere = Source::create(page_of({"a.png"}), std::nullopt);
  EXPECT_EQ(run(nowhere).warnings,
            std::vector<std::string>{"image a.png: no folder to resolve a relative path against"});
  // With confinement, a path that climbs out of the folder gets a general message that leaves the
  // path out.
  Source confined = Source::create(page_of({"../a.png"}), dir_).confine_images(dir_);
  EXPECT_EQ(run(confined).warnings,
            std::vector<std::string>{"an image is not available (images resolve inside the project's files only)"});
}

TEST_F(SvgImageTest, LinksOutOfTheConfiningFolderAreNotFollowed) {
  const fs::path outside = dir_ / "outside";
  const fs::path project = dir_ / "project";
  fs::create_directories(outside);
  fs::create_directories(project);
  // The target is a valid PNG, so only the confinement can make this export fail, not a decoding
  // error.
  write("outside/secret.png", write_png("x.png", 255));
  // The link itself lies inside the project, so comparing path text alone would accept it.
  fs::create_symlink(outside / "secret.png", project / "link.png");
  Source s = Source::create(page_of({"link.png"}), project).confine_images(project);
  const Doc d = run(s);
  EXPECT_EQ(d.text.find("<image"), std::string::npos);
  EXPECT_EQ(d.warnings.size(), 1u);
}

// Inserts an iCCP chunk with `profile` after IHDR and drops the sRGB chunk.
std::vector<uint8_t> with_profile(const std::vector<uint8_t>& png, const media::Bytes& profile) {
  // The first 8 bytes are the PNG signature, which comes before the chunks.
  std::vector<uint8_t> out(png.begin(), png.begin() + 8);
  // Appends one chunk: big-endian length, type, data, then a CRC that covers type and data but not
  // the length.
  const auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(n >> s));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    const uLong crc = crc32(0, body.data(), static_cast<uInt>(body.size()));
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(crc >> s));
  };
  size_t at = 8;
  while (at + 8 <= png.size()) {
    // Chunk lengths are big-endian and used as they stand, so the input must be a well-formed PNG
    // such as encode::png makes.
    const uint32_t n = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
    const std::string type(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8);
    std::vector<uint8_t> data(png.begin() + static_cast<long>(at) + 8, png.begin() + static_cast<long>(at + 8 + n));
    if (type != "sRGB") chunk(type.c_str(), data);
    if (type == "IHDR") {
      // compressBound gives the worst-case size. compress then sets len to the real one, and only
      // that many bytes are copied.
      uLongf len = compressBound(profile.size());
      std::vector<uint8_t> z(len);
      compress(z.data(), &len, profile.data(), profile.size());
      // An iCCP chunk starts with a profile name, here p, its terminating zero and a zero for the
      // deflate method.
      std::vector<uint8_t> iccp = {'p', 0, 0};
      iccp.insert(iccp.end(), z.begin(), z.begin() + static_cast<long>(len));
      chunk("iCCP", iccp);
    }
    // Length, type and CRC take 4 bytes each on top of the data. IHDR has 13 data bytes, so the
    // position moves from 8 to 33.
    at += 12 + n;
  }
  return out;
}

// A wide-gamut profile forces a colour conversion, after which the original file bytes no longer
// match the pixels. Opaque pixels then become JPEG unless lossless output is asked for, while
// transparent ones stay PNG.
TEST_F(SvgImageTest, ConvertedImagesAreEncodedAgain) {
  const std::vector<uint8_t> plain = write_png("opaque.png", 255);
  const media::Bytes wide = media::testing::rgb_profile(media::testing::ToneKind::Gamma, 0, media::testing::Gamut::Wide);
  write("wide.png", with_profile(plain, wide));
  write("wide_alpha.png", with_profile(write_png("alpha.png", 128), wide));
  struct Case {
    std::string src;
    bool lossless;
    std::string mime;
  };
  const Case cases[] = {{"wide.png", false, "image/jpeg"},
                        {"wide.png", true, "image/png"},
                        {"wide_alpha.png", false, "image/png"}};
  for (const Case& c : cases) {
    Source s = Source::create(page_of({c.src}), dir_);
    const Doc d = run(s, SvgOptions{.lossless_images = c.lossless});
    EXPECT_NE(d.text.find("href=\"data:" + c.mime + ";base64,"), std::string::npos) << c.src;
    // Finding the source file's own bytes would mean that the conversion had been skipped.
    EXPECT_EQ(d.text.find(base::base64(with_profile(plain, wide))), std::string::npos);
  }
}

}  // namespace
}  // namespace pelm::exporter::svg
