// The six packs the build makes from the open icon sets: each parses, every icon resolves in every
// style by its name and by each alias it owns, and every drawing is an SVG document that the SVG
// reader accepts and that holds at least one path.
#include <gtest/gtest.h>

#include "editor/icons/library.h"
#include "editor/icons/real_library.h"
#include "svg/read/reader.h"

namespace pelm::editor::icons {
namespace {

using testing::PACK_NAMES;
using testing::real_library;

size_t path_count(const svg::Tree& tree) {
  size_t n = 0;
  for (const svg::Node& node : tree.nodes) n += std::holds_alternative<svg::Path>(node) ? 1 : 0;
  return n;
}

TEST(RealPacks, EveryPackParses) {
  const Library& lib = real_library();
  ASSERT_EQ(lib.packs.size(), std::size(PACK_NAMES));
  for (size_t i = 0; i < lib.packs.size(); ++i) {
    const Pack& p = lib.packs[i];
    EXPECT_EQ(p.id, PACK_NAMES[i]);
    EXPECT_FALSE(p.title.empty() || p.version.empty() || p.licence.empty() || p.url.empty());
    EXPECT_FALSE(p.styles.empty());
    EXPECT_GT(p.icons.size(), 300u) << p.id;
  }
  EXPECT_GT(lib.glyph_count(), 40000u);
  // Brand logos come from the sets' own metadata.
  auto brands = [&](std::string_view id) {
    const Pack& p = lib.packs[*lib.pack_index(id)];
    return std::count_if(p.icons.begin(), p.icons.end(), [](const Icon& i) { return i.brand; });
  };
  EXPECT_GT(brands("phosphor"), 50);
  EXPECT_GT(brands("tabler"), 300);
  EXPECT_EQ(brands("lucide"), 0);
}

TEST(RealPacks, EveryIconResolvesInEveryStyle) {
  const Library& lib = real_library();
  for (size_t pi = 0; pi < lib.packs.size(); ++pi) {
    const Pack& p = lib.packs[pi];
    size_t checked = 0;
    for (uint32_t ii = 0; ii < p.icons.size(); ++ii) {
      const Icon& icon = p.icons[ii];
      // A later icon of the same name takes the name over; it is checked as itself.
      if (p.names.at(icon.name) != ii) continue;
      std::vector<std::string> names{icon.name};
      for (const std::string& a : icon.aliases)
        if (p.names.at(a) == ii) names.push_back(a);
      for (const Drawing& d : icon.glyphs) {
        for (const std::string& name : names) {
          const auto g = lib.resolve(IconRef::make(p.id, p.styles[d.style].id, name));
          ASSERT_TRUE(g.has_value()) << p.id << "/" << p.styles[d.style].id << "/" << name;
          EXPECT_EQ(g->icon(), ii);
          EXPECT_EQ(g->pack(), pi);
          EXPECT_EQ(g->style(), d.style);
          // The printed tag of what resolved reads back to the same reference.
          const auto ref = lib.icon_ref(*g);
          ASSERT_TRUE(ref.has_value());
          EXPECT_EQ(IconRef::parse(ref->tag()), ref) << ref->tag();
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 0u) << p.id;
  }
}

TEST(RealPacks, EveryDrawingIsAnSvgWithAPath) {
  const Library& lib = real_library();
  for (size_t pi = 0; pi < lib.packs.size(); ++pi) {
    const Pack& p = lib.packs[pi];
    for (uint32_t ii = 0; ii < p.icons.size(); ++ii) {
      for (const Drawing& d : p.icons[ii].glyphs) {
        const auto source = lib.source(Glyph::make(ii, static_cast<uint8_t>(pi), d.style), 1.5);
        ASSERT_TRUE(source.has_value());
        const std::string doc = source->svg(24, 24);
        const auto tree = svg::read(doc);
        ASSERT_TRUE(tree.has_value())
            << p.id << " " << p.icons[ii].name << ": " << tree.error().message;
        EXPECT_GE(path_count(*tree), 1u) << p.id << " " << p.icons[ii].name << " " << doc;
      }
    }
  }
}

TEST(RealPacks, SearchFindsAcrossPacks) {
  const Library& lib = real_library();
  const auto hits = lib.search("arrow", {});
  ASSERT_FALSE(hits.empty());
  // Names that begin with the word come first.
  EXPECT_TRUE(lib.icon_ref(hits.front())->name.starts_with("arrow"));
  const auto lucide_only = lib.search("lucide house", {});
  ASSERT_FALSE(lucide_only.empty());
  for (Glyph g : lucide_only) EXPECT_EQ(g.pack(), *lib.pack_index("lucide"));
  EXPECT_EQ(lib.icon_ref(lucide_only.front())->name, "house");
}

}  // namespace
}  // namespace pelm::editor::icons
