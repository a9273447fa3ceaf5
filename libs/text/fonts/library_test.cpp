/*
 * Checks the font library and its background index, using the embedded faces and font files
 * written into temporary folders. The library tests build an instance, either bundled or from
 * folders, and read it back through face and family lookups and the catalogue that pickers see.
 * The SystemIndex tests pass in a loader of their own, so they can make indexing fail, count its
 * runs and see which thread it uses.
 */
#include "text/fonts/library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "text/fonts/font_library.h"
#include "text/testing/font_builder.h"

namespace pelm::text::fonts {
namespace {

using testing::TempDir;
using testing::TestFont;
using testing::write_font;

// Replaces only the roots. The emoji and last-resort names keep their defaults, which the folder
// test relies on when it writes fonts with exactly those names.
IndexOptions at(std::vector<std::filesystem::path> roots) {
  IndexOptions o;
  o.roots = std::move(roots);
  return o;
}

// Keeps the catalogue's order, so comparing the result also checks the sorting.
std::vector<std::string> names(const std::vector<FamilyInfo>& fams) {
  std::vector<std::string> out;
  for (const auto& f : fams) out.push_back(f.name);
  return out;
}

TEST(Library, BundledFacesCarryTheirPinnedMetrics) {
  auto lib = Library::bundled();
  ASSERT_EQ(lib->entries().size(), 3u);
  ASSERT_EQ(lib->bundled_count(), 3u);
  const uint16_t weights[] = {400, 500, 600};
  for (size_t i = 0; i < 3; ++i) {
    const Face* f = lib->face(i);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(*f->family, "Inter");
    EXPECT_EQ(f->weight, weights[i]);
    EXPECT_EQ(f->units_per_em, 2048);
    // Both values are fractions of the em: with 2048 units per em, 0.96875 is 1984 units and
    // 0.2412109375 is 494. Dividing by a power of two is exact in binary, so plain equality works
    // without a tolerance.
    EXPECT_EQ(f->ascent, 0.96875);
    EXPECT_EQ(f->descent, 0.2412109375);
    EXPECT_FALSE(f->italic);
    EXPECT_FALSE(f->color);
  }
  EXPECT_EQ(lib->face(3), nullptr);
  auto fams = lib->visible_families();
  ASSERT_EQ(fams.size(), 1u);
  EXPECT_EQ(fams[0].name, "Inter");
  EXPECT_TRUE(fams[0].bundled);
  EXPECT_EQ(fams[0].weights(), (std::vector<uint16_t>{400, 500, 600}));
  // Outer spaces and letter case are dropped before the lookup, so this finds the bundled family
  // at index 0.
  EXPECT_EQ(lib->family_index("  INTER "), std::optional<size_t>{0});
  EXPECT_FALSE(lib->emoji().has_value());

  const Face* regular = lib->face(0);
  auto space = regular->glyph_for(' ');
  ASSERT_TRUE(space);
  // A space maps to a real glyph that draws nothing, so its ink box is none.
  EXPECT_FALSE(regular->glyph_ink(*space).has_value());
  auto h = regular->glyph_ink(*regular->glyph_for('H'));
  ASSERT_TRUE(h);
  EXPECT_GT((*h)[2], (*h)[0]);
  EXPECT_GT((*h)[3], 1000);  // cap height well above the baseline, in font units
}

TEST(Library, PremultipliesBitmapPixels) {
  auto lib = Library::bundled();
  const Face* f = lib->face(0);
  // Two four-byte pixels and one stray byte. In the first, alpha 128 scales 200 to 200 * 128 /
  // 255, about 100, and likewise 100 to 50 and 50 to 25. Alpha 255 leaves the second unchanged,
  // and the incomplete tail must come through as it is.
  std::vector<uint8_t> px = {200, 100, 50, 128, 10, 20, 30, 255, 7};
  EXPECT_EQ(premultiplied_color(*f, 1, px),
            (std::vector<uint8_t>{100, 50, 25, 128, 10, 20, 30, 255, 7}));
}

TEST(Library, WithoutReadableFoldersHoldsTheBundledFacesOnly) {
  // A root that does not exist adds nothing and must not make the build fail.
  auto lib = Library::system(at({"/nonexistent/pelm-fonts"}));
  EXPECT_TRUE(lib->is_system());
  EXPECT_EQ(lib->entries().size(), 3u);
  auto fams = lib->visible_families();
  ASSERT_EQ(fams.size(), 1u);
  EXPECT_EQ(fams[0].styles,
            (std::vector<FaceStyle>{{400, false, {}}, {500, false, {}}, {600, false, {}}}));
  EXPECT_EQ(fams[0].weights(), (std::vector<uint16_t>{400, 500, 600}));
}

TEST(Library, WalksFoldersWithItsRules) {
  TempDir tmp;
  auto root = tmp.path() / "root";
  auto other = tmp.path() / "other";
  write_font(root / "a" / "baskerville.ttf", {.family = "Baskerville"});
  write_font(root / "b" / "arial.TTF", {.family = "Arial"});
  write_font(root / "b" / "arial2.ttf", {.family = "arial", .weight = 700});
  write_font(root / "c" / "apple.otf", {.family = "apple"});
  write_font(root / "c" / "legacy.dfont", {.family = "Legacy"});
  write_font(root / "c" / "inter.ttf", {.family = " inter "});
  write_font(root / "c" / "last.ttf", {.family = ".LastResort"});
  write_font(other / "emoji.ttf", {.family = "Noto Color Emoji", .color = true});
  // The same file through a link and through a second root.
  std::filesystem::create_symlink(root / "a" / "baskerville.ttf", root / "c" / "link.ttf");
  std::filesystem::create_directory_symlink(root / "a", other / "a-again");
  // 12 levels below the root is searched, 13 is not.
  auto deep = root;
  for (int i = 0; i < 12; ++i) deep /= "d";
  write_font(deep / "deep12.ttf", {.family = "Deep Twelve"});
  write_font(deep / "d" / "deep13.ttf", {.family = "Deep Thirteen"});

  auto lib = Library::system(at({root, other}));
  // Sorting ignores case: by plain byte order "Arial" would come before "apple". The hidden
  // .LastResort is absent here although it is indexed.
  EXPECT_EQ(names(lib->visible_families()),
            (std::vector<std::string>{"apple", "Arial", "Baskerville", "Deep Twelve", "Inter",
                                      "Noto Color Emoji"}));
  // The seven are Baskerville, two Arial faces, apple, .LastResort, the emoji face and Deep
  // Twelve. The .dfont file, the installed Inter, both links and the font at level 13 add no
  // entry.
  EXPECT_EQ(lib->entries().size(), 3u + 7u);  // arial twice; hidden .LastResort still indexed
  auto last = lib->family_index(".lastresort");
  ASSERT_TRUE(last);
  EXPECT_TRUE(lib->families()[*last].hidden);
  EXPECT_EQ(lib->last_resort(), std::optional<std::string>(".LastResort"));
  EXPECT_EQ(lib->emoji(), std::optional<std::string>("Noto Color Emoji"));
  auto arial = lib->family_index("ARIAL");
  ASSERT_TRUE(arial);
  EXPECT_EQ(lib->families()[*arial].faces.size(), 2u);
  EXPECT_EQ(*lib->families()[*arial].name, "Arial");  // named after the first face found
  // The installed Inter does not shadow the bundled one.
  EXPECT_EQ(lib->families()[*lib->family_index("inter")].faces, (std::vector<size_t>{0, 1, 2}));
  const Face* emoji = lib->face(lib->families()[*lib->family_index("noto color emoji")].faces[0]);
  ASSERT_NE(emoji, nullptr);
  EXPECT_TRUE(emoji->color);
}

TEST(Library, VariableFacesOfferTheirAxisWeights) {
  TempDir tmp;
  write_font(tmp.path() / "full.ttf", {.family = "Full", .wght = std::pair{100.f, 900.f}});
  write_font(tmp.path() / "mid.ttf", {.family = "Mid", .wght = std::pair{250.f, 480.f}});
  write_font(tmp.path() / "top.ttf",
             {.family = "Top", .weight = 950, .wght = std::pair{950.f, 1000.f}});
  write_font(tmp.path() / "alias.ttf",
             {.family = "Alias Sans", .localized = {{"Alias Deutsch", 0x0407}}});
  auto lib = Library::system(at({tmp.path()}));
  auto weights = [&](const char* fam) {
    return lib->family_info(*lib->family_index(fam)).weights();
  };
  EXPECT_EQ(weights("full"), (std::vector<uint16_t>{100, 200, 300, 400, 500, 600, 700, 800, 900}));
  // Only multiples of 100 inside 250 to 480 count, so neither end of the range is offered.
  EXPECT_EQ(weights("mid"), (std::vector<uint16_t>{300, 400}));
  // No multiple of 100 up to 900 lies between 950 and 1000, and a variable style does not fall
  // back to its own weight of 950.
  EXPECT_TRUE(weights("top").empty());
  auto full = lib->family_info(*lib->family_index("Full"));
  ASSERT_EQ(full.styles.size(), 1u);
  EXPECT_EQ(full.styles[0].wght, (std::optional<WghtRange>{{100, 900}}));
  // A localized family name is an alias: it leads to the same family index as the main name.
  EXPECT_EQ(lib->family_index("alias deutsch"), lib->family_index("Alias Sans"));
}

TEST(SystemIndex, PublishesTheBundledFacesWhenIndexingFails) {
  SystemIndex index(at({}), [](const IndexOptions&) -> std::shared_ptr<const Library> {
    throw std::runtime_error("disk on fire");
  });
  // No start call comes first, so wait alone has to deliver a library, even though the loader
  // throws.
  auto lib = index.wait();
  ASSERT_NE(lib, nullptr);
  EXPECT_TRUE(index.is_ready());
  EXPECT_TRUE(lib->is_system());
  EXPECT_EQ(lib->entries().size(), 3u);
  EXPECT_NE(lib->face(0), nullptr);

  // A loader that returns null counts as a failure too and gives the three bundled faces.
  SystemIndex empty(at({}), [](const IndexOptions&) { return std::shared_ptr<const Library>(); });
  EXPECT_EQ(empty.wait()->entries().size(), 3u);
}

TEST(SystemIndex, IndexesOnceOnItsOwnThread) {
  // Declared before the index because its loader holds references to them, and atomic because that
  // loader runs on another thread.
  std::atomic<int> runs = 0;
  std::atomic<bool> named = false;
  SystemIndex index(at({}), [&](const IndexOptions& o) {
    ++runs;
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    named = std::string(name) == "pelm-fonts";
    return Library::system(o);
  });
  // A second start must not launch a second run; the count below stays at 1.
  index.start();
  index.start();
  auto a = index.wait();
  auto b = index.wait();
  // Equal pointers show that both waits share one library.
  EXPECT_EQ(a, b);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(named);
}

}  // namespace
}  // namespace pelm::text::fonts
