/*
 * Checks the cache against real files in a fresh CacheFolder for each test. The tests cover error
 * texts, single loading, warnings, colour conversion, confinement and path resolution. Many use
 * error_of(), which turns a result into text, and some set the before-open hook to count file
 * opens or to change the folder between resolving and reading.
 */
#include "media/cache/image_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "media/cache/cache_fixture.h"
#include "media/decode/decode.h"
#include "media/icc/transform.h"
#include "media/testing/profiles.h"

namespace pelm::media {
namespace {

namespace fs = std::filesystem;
using testing::CacheFolder;
using testing::make_jpeg;
using testing::make_png;
using testing::write_file;

// Maps success to "(served)" so that served and refused references fit in one table. Warnings are
// dropped, so tests that check them call get() directly.
std::string error_of(const ImageCache& cache, std::string_view reference) {
  std::vector<std::string> warnings;
  auto r = cache.get(reference, warnings);
  return r ? std::string("(served)") : r.error().message;
}

TEST(ImageCache, FailureTexts) {
  CacheFolder dir;
  const fs::path& p = dir.p;
  // A sparse file just over the size limit costs no disk space.
  fs::path big = p / "big.png";
  { std::ofstream(big) << ""; }
  // 1 << 30 is 1,073,741,824 bytes, exactly 1 GiB, so the file is one byte over.
  fs::resize_file(big, (uint64_t{1} << 30) + 1);
  Bytes png = make_png({.width = 64, .height = 64});
  // The PNG signature and IHDR chunk take 33 bytes, so 60 bytes keep a valid header and the
  // failure comes from the image data.
  write_file(p / "cut.png", std::span(png).first(60));

  ImageCache open = ImageCache::make(p);
  ImageCache rootless = ImageCache::make(std::nullopt);
  ImageCache confined = ImageCache::confined(p, p);
  ImageCache nowhere = ImageCache::confined(p, std::nullopt);
  const std::string P = p.string();
  // One request and its expected text. The cache is held by pointer, so rows share a cache and the
  // second loop meets the entries the first one stored.
  struct Case {
    const ImageCache* cache;
    std::string reference;
    std::string want;
  };
  // Each pair of cache and reference may appear only once: a repeated failure would get the fixed
  // later text in the first loop.
  const Case cases[] = {
      {&rootless, "Assets/a.png",
       "image Assets/a.png: no folder to resolve a relative path against"},
      {&open, "missing.png", "image " + P + "/missing.png: No such file or directory"},
      {&open, "Assets", "image " + P + "/Assets: not a regular file"},
      // Neither blocks nor grows without bound: both are refused from the open descriptor.
      {&open, "fifo", "image " + P + "/fifo: not a regular file"},
      {&open, "/dev/zero", "image /dev/zero: not a regular file"},
      {&open, "big.png", "image " + P + "/big.png: the file is larger than 1 GiB"},
      {&open, "text.txt", "image " + P + "/text.txt: " + unsupported()},
      {&open, "cut.png", "image " + P + "/cut.png: png: short image data"},
      {&open, "out-link.png", "(served)"},
      {&confined, "out-link.png", CONFINED_REFUSAL},
      {&confined, "../out.png", CONFINED_REFUSAL},
      {&confined, "fifo", CONFINED_REFUSAL},
      {&confined, "missing.png", CONFINED_REFUSAL},
      // Confined caches name images by their reference.
      {&confined, "big.png", "image big.png: the file is larger than 1 GiB"},
      {&confined, "text.txt", "image text.txt: " + unsupported()},
      {&confined, "in-link.png", "(served)"},
      {&nowhere, "a.png", CONFINED_REFUSAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(error_of(*c.cache, c.reference), c.want);
  }
  // Every later request of a failed reference: one fixed text, whatever the first failure was.
  for (const Case& c : cases) {
    // Served references stay served, so they have no later failure text.
    if (c.want == "(served)") continue;
    SCOPED_TRACE(c.reference);
    // The confined big.png shows the difference: it first reports the size limit under its own
    // name, then only the general refusal.
    EXPECT_EQ(error_of(*c.cache, c.reference), c.cache == &open || c.cache == &rootless
                                                   ? "image " + c.reference + ": failed to load"
                                                   : std::string(CONFINED_REFUSAL));
  }
}

TEST(ImageCache, EachReferenceIsReadOnceAndFailuresStick) {
  CacheFolder dir;
  ImageCache cache = ImageCache::make(dir.p);
  std::vector<std::string> opened;
  // Records the path of each file about to be opened, which tells a cache hit from a second load.
  cache.set_before_open([&](const std::string& f) { opened.push_back(f); });
  std::vector<std::string> warnings;

  auto first = cache.get("a.png", warnings);
  auto second = cache.get("a.png", warnings);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);  // the same shared image
  EXPECT_EQ((*first)->width(), 3u);
  // The same file under another text is a separate entry, read and decoded again.
  auto dotted = cache.get("./a.png", warnings);
  ASSERT_TRUE(dotted);
  // Entries are keyed by the text as written, so "./a.png" does not find the entry for "a.png".
  EXPECT_FALSE(*dotted == *first);
  EXPECT_EQ(opened,
            (std::vector<std::string>{(dir.p / "a.png").string(), (dir.p / "./a.png").string()}));

  // A missing file fails with the system's text, then with the fixed text, even once it exists.
  EXPECT_EQ(error_of(cache, "new.png"),
            "image " + (dir.p / "new.png").string() + ": No such file or directory");
  // The file is now a valid image, so a retry would succeed; the failure expected next shows that
  // the stored outcome is used.
  write_file(dir.p / "new.png", make_png({.width = 2, .height = 2}));
  EXPECT_EQ(error_of(cache, "new.png"), "image new.png: failed to load");
  // The three opens are a.png, ./a.png and the first try of new.png.
  EXPECT_EQ(opened.size(), 3u);
  EXPECT_TRUE(warnings.empty());
}

TEST(ImageCache, WarningsComeOnTheFirstLoadOnly) {
  CacheFolder dir;
  Bytes jpeg = make_jpeg({.width = 32, .height = 32});
  // A JPEG ends with the two-byte end-of-image marker; without it the picture still decodes, but
  // with a warning.
  write_file(dir.p / "cut.jpg", std::span(jpeg).first(jpeg.size() - 2));
  // Renaming the red colorant tag leaves the profile without a part it needs, so the image loads
  // with the ICC warning.
  Bytes odd = testing::rename_tag(testing::srgb_profile(), "rXYZ", "zzzz");
  write_file(dir.p / "odd.png", make_png({.width = 4, .height = 4, .icc = odd}));
  ImageCache cache = ImageCache::confined(dir.p, dir.p);
  std::vector<std::string> warnings;

  auto first = cache.get("cut.jpg", warnings);
  auto again = cache.get("cut.jpg", warnings);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(*first, *again);
  ASSERT_TRUE(cache.get("odd.png", warnings));
  // The two requests for cut.jpg add one warning between them, and the texts follow the order of
  // loading.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          std::string("image cut.jpg: ") + TRUNCATED_WARNING,
                          std::string("image odd.png: ") + ICC_WARNING,
                      }));
}

TEST(ImageCache, ConvertsToSrgbOnce) {
  CacheFolder dir;
  Bytes wide = testing::rgb_profile(testing::ToneKind::Parametric, 3, testing::Gamut::Wide);
  Bytes file = make_png({.width = 9, .height = 5, .icc = wide, .seed = 4});
  write_file(dir.p / "wide.png", file);
  // Builds the expected pixels outside the cache with the same decoder and a single transform, so
  // a skipped or repeated conversion in the cache would show as a difference.
  Result<Decoded> d = decode_with(file, PIXEL_LIMIT);
  ASSERT_TRUE(d);
  Transform::from_icc(wide)->apply(d->rgba);
  std::optional<Image> want = Image::from_rgba(d->width, d->height, d->rgba);

  ImageCache cache = ImageCache::make(dir.p);
  std::vector<std::string> warnings;
  auto got = cache.get("wide.png", warnings);
  ASSERT_TRUE(got);
  // Both sides are dereferenced to compare the level contents, as the two images are separate
  // objects.
  EXPECT_EQ(*(*got)->level(0).level, *want->level(0).level);
  EXPECT_TRUE(warnings.empty());
}

TEST(ImageCache, ALinkSwappedAfterTheCheckCannotLeadOut) {
  // The reference resolves to a canonical path inside; just before the open, a part of that path
  // is swapped for a link that leads out: the file itself, or the folder holding it.
  struct Case {
    const char* reference;
    const char* swapped;  // below p
    const char* target;   // below the temporary folder
  };
  const Case cases[] = {
      {"Assets/a.png", "Assets/a.png", "out.png"},
      {"other/c.png", "other", "outside"},
      {"in-link.png", "other", "outside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    // The hook alters the tree, so each case needs a fresh folder.
    CacheFolder dir;
    // Puts a real image where the swapped folder leads, so that the refusal comes from its
    // location and not from a missing file.
    write_file(dir.tmp / "outside" / "c.png", make_png({.width = 3, .height = 2}));
    ImageCache cache = ImageCache::confined(dir.p, dir.p);
    int opens = 0;
    cache.set_before_open([&](const std::string&) {
      ++opens;
      // The original is moved out of p first, which frees its name for the link.
      fs::rename(dir.p / c.swapped, dir.tmp / "moved");
      fs::create_symlink(dir.tmp / c.target, dir.p / c.swapped);
    });
    EXPECT_EQ(error_of(cache, c.reference), CONFINED_REFUSAL);
    // One open shows that the reference passed resolve() and was refused while reading. A refusal
    // by resolve() would leave the count at 0.
    EXPECT_EQ(opens, 1);
  }
  // Without the swap the same references are served.
  CacheFolder dir;
  ImageCache cache = ImageCache::confined(dir.p, dir.p);
  // Guards against a false pass: these references must work when nothing is swapped.
  for (const Case& c : cases) EXPECT_EQ(error_of(cache, c.reference), "(served)");
}

TEST(ImageCache, PathFollowsTheResolveRule) {
  CacheFolder dir;
  // The folder /nowhere need not exist, because an unconfined cache only joins the texts.
  EXPECT_EQ(ImageCache::make(fs::path("/nowhere")).path("a/b.png"), "/nowhere/a/b.png");
  EXPECT_EQ(ImageCache::make(std::nullopt).path("a.png"), std::nullopt);
  // A confined cache answers with the link's target, so in-link.png gives the path of other/c.png.
  EXPECT_EQ(ImageCache::confined(dir.p, dir.p).path("in-link.png"),
            (dir.p / "other/c.png").string());
  // Without a folder even an existing file such as a.png has no path.
  EXPECT_EQ(ImageCache::confined(dir.p, std::nullopt).path("a.png"), std::nullopt);
}

}  // namespace
}  // namespace pelm::media
