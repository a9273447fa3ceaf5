/*
 * Exercises the asset half of copy and paste against real files in temporary folders. Rows written
 * for the files that fills name are read back from a document's tail, the images they point to are
 * copied into a design, and the fills are moved to the copies. The Design fixture supplies a
 * design folder and a sibling folder of sources for the copying tests. Expected names come from
 * the same content hash the import code offers, so the tests pin the naming scheme but no hash
 * value.
 */
#include "editor/clipboard/assets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "doc/bl/parse.h"
#include "editor/import/image.h"
#include "editor/project/test_support.h"

namespace pelm::editor::clipboard {
namespace {

using project::testing::TempDir;
namespace fs = std::filesystem;

// The explicit length takes exactly the eight signature bytes. What follows is filler, so the
// tests that accept this content show that a decodable picture is not required.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
const std::string GIF = "GIF89a-frames";

// Builds the reference a copied image should get, from its bytes and the extension of its detected
// type rather than from the source file's name.
std::string hashed(const std::string& bytes, std::string_view ext) {
  return "Assets/" +
         import::content_hash({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}) +
         "." + std::string(ext);
}

// Binary mode keeps the CR and LF bytes of the PNG signature untouched. A file that cannot be
// opened reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Puts the smallest header in front of the rows. A parse error is recorded as a test failure and
// gives no elements.
std::vector<doc::Element> rows(std::string_view text) {
  auto page = doc::bl::parse("bp:v1\n---\n" + std::string(text));
  EXPECT_TRUE(page) << (page ? "" : page.error().to_string());
  return page ? std::move(page->roots) : std::vector<doc::Element>{};
}

// Assets/b.png is filled twice but listed once, and orig.png appears because an image's src()
// counts as a reference of its own. The missing file and the image used only by a stroke give no
// row.
TEST(AssetRows, OneSortedRowPerReferenceOfAFillWithAFile) {
  TempDir tmp;
  session::AssetRoots roots;
  roots.folder = tmp.dir("d");
  tmp.file("d/Assets/b.png", PNG);
  tmp.file("d/Assets/a.png", PNG);
  tmp.file("d/clip.mp4", "m");
  tmp.file("d/orig.png", PNG);
  tmp.file("d/stroke.png", PNG);
  auto els = rows(
      "0000000000000001 fr s(10,10) f[(img(Assets/b.png))]\n"
      "  0000000000000002 r f[(img(Assets/a.png,src(orig.png))),(img(Assets/b.png))]\n"
      "  0000000000000003 r f[(motion(clip.mp4)),(img(Assets/missing.png))]\n"
      "  0000000000000004 r st[(img(stroke.png),w(1))]\n");
  const std::string d = roots.folder->string();
  EXPECT_EQ(asset_rows(els, roots), "vyx-asset [\"Assets/a.png\",\"" + d +
                                        "/Assets/a.png\"]\n"
                                        "vyx-asset [\"Assets/b.png\",\"" +
                                        d +
                                        "/Assets/b.png\"]\n"
                                        "vyx-asset [\"clip.mp4\",\"" +
                                        d +
                                        "/clip.mp4\"]\n"
                                        "vyx-asset [\"orig.png\",\"" +
                                        d + "/orig.png\"]\n");
}

// Only the first two of the ten rows survive: extra spaces around the array are fine. The others
// fail on a relative path, one or three items, an object, an unclosed array, no space after the
// tag, a tag in capitals, and a number as path.
TEST(PastedAssets, KeepsOnlyWellFormedRowsWithAbsolutePaths) {
  doc::Document doc;
  doc.tail = {
      "vyx-asset [\"a.png\",\"/x/a.png\"]",          "vyx-asset   [\"b.png\",\"/x/b.png\"]  ",
      "vyx-asset [\"c.png\",\"relative/c.png\"]",    "vyx-asset [\"d.png\"]",
      "vyx-asset [\"e.png\",\"/x/e.png\",\"more\"]", "vyx-asset {\"f.png\":\"/x/f.png\"}",
      "vyx-asset [\"g.png\",\"/x/g.png\"",           "vyx-asset[\"h.png\",\"/x/h.png\"]",
      "VYX-ASSET [\"i.png\",\"/x/i.png\"]",          "vyx-asset [\"j.png\",7]",
  };
  const std::vector<AssetRow> want = {{"a.png", "/x/a.png"}, {"b.png", "/x/b.png"}};
  EXPECT_EQ(pasted_assets(doc), want);
}

// The folder that references resolve against and the store that receives copies are the same
// directory here, so a reference can already exist at the place a copy would go.
struct Design {
  TempDir tmp;
  session::AssetRoots roots;
  Design() {
    roots.folder = tmp.dir("design");
    roots.store = roots.folder;
  }
  fs::path outside(const std::string& name, const std::string& bytes) {
    return tmp.file("elsewhere/" + name, bytes);
  }
  // Passes each row's own reference as wanted, so a row missing from the result was refused for
  // its file and not for lack of a fill.
  ReferenceMap bring(const std::vector<AssetRow>& rows) {
    std::set<std::string> refs;
    for (const auto& r : rows) refs.insert(r.first);
    return bring_in(roots, rows, refs);
  }
  std::vector<std::string> assets() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With an error code the iterator does not throw when Assets is absent; the loop then runs
    // zero times and the list is empty.
    for (const auto& e : fs::directory_iterator(*roots.store / "Assets", ec))
      out.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before tests compare them.
    std::ranges::sort(out);
    return out;
  }
};

TEST(BringIn, CopiesImagesUnderTheirContentNameOnce) {
  Design d;
  const fs::path src = d.outside("logo.png", PNG);
  const std::string name = hashed(PNG, "png");
  EXPECT_EQ(d.bring({{"../shared/logo.png", src}}), (ReferenceMap{{"../shared/logo.png", name}}));
  EXPECT_EQ(slurp(*d.roots.store / name), PNG);
  // Again, and under another reference: the same file serves.
  EXPECT_EQ(d.bring({{"other.png", src}}), (ReferenceMap{{"other.png", name}}));
  EXPECT_EQ(d.assets().size(), 1u);
  // A GIF keeps its own extension whatever the source is called.
  const fs::path gif = d.outside("anim.png", GIF);
  EXPECT_EQ(d.bring({{"anim.png", gif}}), (ReferenceMap{{"anim.png", hashed(GIF, "gif")}}));
}

// The reference already resolves to equal bytes in the design, so no mapping is needed and no
// second file appears under a hashed name.
TEST(BringIn, TheSameBytesUnderTheSameReferenceAreLeftAlone) {
  Design d;
  d.tmp.file("design/Assets/a.png", PNG);
  EXPECT_TRUE(d.bring({{"Assets/a.png", d.outside("a.png", PNG)}}).empty());
  EXPECT_EQ(d.assets(), (std::vector<std::string>{"a.png"}));
}

TEST(BringIn, SkipsRowsThatBreakTheRules) {
  Design d;
  const fs::path png = d.outside("ok.png", PNG);
  const fs::path link = d.tmp.link("elsewhere/link.png", png.string());
  const fs::path text = d.outside("notes.txt", "plain words");
  const fs::path fifo = d.tmp.path() / "elsewhere/pipe.png";
  // Opening a pipe for reading waits until something opens it for writing, so an implementation
  // that opened it plainly would hang this test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = d.outside("big.png", PNG);
  // Growing the file pads it with zeros and keeps the PNG signature, so size alone, one byte over
  // the limit, is what rules it out.
  fs::resize_file(big, MAX_ASSET_FILE + 1);
  const fs::path folder = d.tmp.dir("elsewhere/folder.png");
  const std::vector<AssetRow> rows = {
      {"link.png", link},      // a link at the last component
      {"notes.txt", text},     // not an image
      {"pipe.png", fifo},      // would block a reader
      {"big.png", big},        // over 128 MiB
      {"folder.png", folder},  // not a file
      {"gone.png", d.tmp.path() / "elsewhere/gone.png"},
  };
  EXPECT_TRUE(d.bring(rows).empty());
  EXPECT_TRUE(d.assets().empty());
  // A row no pasted fill references is not copied either.
  EXPECT_TRUE(bring_in(d.roots, std::vector<AssetRow>{{"ok.png", png}}, {"other.png"}).empty());
  EXPECT_TRUE(d.assets().empty());
}

TEST(BringIn, NeverReplacesOrWritesThroughWhatIsAlreadyThere) {
  Design d;
  const fs::path src = d.outside("a.png", PNG);
  const std::string name = hashed(PNG, "png");
  // Other bytes at the destination: kept, and the row is skipped.
  d.tmp.file("design/" + name, "something else");
  EXPECT_TRUE(d.bring({{"a.png", src}}).empty());
  EXPECT_EQ(slurp(*d.roots.store / name), "something else");
  // A link at the destination is never written through.
  fs::remove(*d.roots.store / name);
  // The bytes of this file show whether a copy went through the link that now takes the
  // destination's name.
  const fs::path victim = d.outside("victim", "keep");
  d.tmp.link("design/" + name, victim.string());
  EXPECT_TRUE(d.bring({{"a.png", src}}).empty());
  EXPECT_EQ(slurp(victim), "keep");
  // A linked Assets folder is refused too.
  Design e;
  // A second fixture is used because the first already has a real Assets folder, where this one
  // needs a link of that name.
  const fs::path target = e.tmp.dir("target");
  e.tmp.link("design/Assets", target.string());
  EXPECT_TRUE(e.bring({{"a.png", e.outside("a.png", PNG)}}).empty());
  EXPECT_TRUE(fs::is_empty(target));
}

TEST(BringIn, NothingWithoutAStoreAndAtMost4096Rows) {
  Design d;
  session::AssetRoots none;
  const fs::path src = d.outside("a.png", PNG);
  EXPECT_TRUE(bring_in(none, std::vector<AssetRow>{{"a.png", src}}, {"a.png"}).empty());
  std::vector<AssetRow> many;
  std::set<std::string> refs;
  // One file under many references: a single write, but every row counts.
  for (size_t i = 0; i <= MAX_ASSET_ROWS; ++i) {
    const std::string ref = "r" + std::to_string(i) + ".png";
    many.emplace_back(ref, src);
    refs.insert(ref);
  }
  EXPECT_EQ(bring_in(d.roots, many, refs).size(), MAX_ASSET_ROWS);
}

TEST(RepointImages, RewritesOnlyElementsThatNameAKey) {
  auto els = rows(
      "0000000000000001 r f[(img(a.png,src(b.png))),(motion(m.mp4)),(img(z.png))]\n"
      "0000000000000002 r f[(img(z.png))]\n");
  // Clears the flag on both elements, so a true value below can only come from repoint_images.
  for (doc::Element& e : els) e.edited = false;
  const ReferenceMap map{
      {"a.png", "Assets/1.png"}, {"b.png", "Assets/2.png"}, {"m.mp4", "Assets/3"}};
  for (doc::Element& e : els) repoint_images(e, map);
  const auto& img = els[0].fills[0].paint.get_if<doc::Paint::Image>()->fill;
  EXPECT_EQ(img.src, "Assets/1.png");
  EXPECT_EQ(*img.original, "Assets/2.png");
  EXPECT_EQ(els[0].fills[1].paint.get_if<doc::Paint::Motion>()->fill.src, "Assets/3");
  // The map has no entry for z.png, so this fill keeps its source even though its siblings in the
  // same element change.
  EXPECT_EQ(els[0].fills[2].paint.get_if<doc::Paint::Image>()->fill.src, "z.png");
  EXPECT_TRUE(els[0].edited);
  EXPECT_FALSE(els[1].edited);
}

}  // namespace
}  // namespace pelm::editor::clipboard
