/*
 * Checks the reference and layer-slot walks on parsed rows, then the id refresh built on them. The
 * helpers turn visited targets into strings, so a case can compare both which references are
 * reached and in what order. The refresh tests use a mint with a fixed seed over the index of an
 * empty document.
 */
#include "editor/clipboard/ids.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "doc/bl/parse.h"
#include "doc/layout/results.h"
#include "editor/session/index.h"

namespace pelm::editor::clipboard {
namespace {

std::vector<doc::Element> rows(std::string_view text) {
  auto page = doc::bl::parse("bp:v1\n---\n" + std::string(text));
  EXPECT_TRUE(page) << (page ? "" : page.error().to_string());
  return page ? std::move(page->roots) : std::vector<doc::Element>{};
}

// Collects through the mutable visitor without changing anything. The spelling tells the kinds
// apart: a handle gets a leading #, a name gets quotes, and ids and words stand bare.
std::vector<std::string> targets(doc::Element& el) {
  std::vector<std::string> out;
  remap_targets(el, [&](doc::Target& t) {
    if (const auto* h = t.get_if<doc::Target::Handle>()) out.push_back("#" + h->handle);
    if (const auto* i = t.get_if<doc::Target::Id>()) out.push_back(i->id.to_string());
    if (const auto* n = t.get_if<doc::Target::Name>()) out.push_back("\"" + n->name + "\"");
    if (const auto* w = t.get_if<doc::Target::Word>()) out.push_back(w->word);
  });
  return out;
}

// The line with two plain points expects an empty list, which shows that free ends are not
// reported. The row with parent, after and clone holds three placement directives and expects them
// in written order.
TEST(RemapTargets, VisitsEveryReferenceAnElementHolds) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"0000000000000001 line(from(#a,t,0.25),to(00000000000000bb,r))\n",
       {"#a", "00000000000000bb"}},
      {"0000000000000001 line(p(0,0),p(100,40))\n", {}},
      {"0000000000000001 inst(#button) p(10,10)\n", {"#button"}},
      {"0000000000000001 clone(\"Pricing card\")\n", {"\"Pricing card\""}},
      {"0000000000000001 delete(#old)\n", {"#old"}},
      {"0000000000000001 r parent(#x) after(#y) clone(#src)\n", {"#x", "#y", "#src"}},
      {"0000000000000001 r mref(#label,fills)\n", {"#label"}},
  };
  for (auto [text, want] : cases) {
    auto roots = rows(text);
    ASSERT_EQ(roots.size(), 1u) << text;
    EXPECT_EQ(targets(roots[0]), want) << text;
  }
}

// The dash stands for the fill without an id, which is visited all the same. The region fill f3 is
// written last but comes before the shadow's f4, because the walk finishes the fills before the
// effects. The element blur adds no entry.
TEST(LayerSlots, VisitsFillsStrokesRegionFillsAndEffectsWithParameters) {
  auto roots = rows(
      "0000000000000001 v(nodes[(0,0),(10,0),(10,10)],edges[(0,0,1),(1,1,2),(2,2,0)],"
      "regions[(0+1+2+)]) f[(00000000000000f1,#FFFFFF),(#000000)] st[(00000000000000f2,#000000)] "
      "shadow(#000000,id(00000000000000f4)) eblur(4)\n"
      "  vr(r1) f[(00000000000000f3,#FF0000)]\n");
  ASSERT_EQ(roots.size(), 1u);
  std::vector<std::string> seen;
  layer_slots(roots[0],
              [&](std::optional<doc::Id>& id) { seen.push_back(id ? id->to_string() : "-"); });
  EXPECT_EQ(seen, (std::vector<std::string>{"00000000000000f1", "-", "00000000000000f2",
                                            "00000000000000f3", "00000000000000f4"}));
}

TEST(RefreshIds, EveryElementGetsItsOwnIdAndTargetsFollowTheFirstOfARepeatedId) {
  // One id on 1,000 rows (nested ones too), and a line pointing at it.
  std::string text;
  // Each round adds a root and a child with the same id, so 500 rounds and the line make 501 roots
  // and 1,001 elements.
  for (int i = 0; i < 500; ++i) text += "00000000000000aa fr s(1,1)\n  00000000000000aa r s(1,1)\n";
  text += "00000000000000bb line(from(00000000000000aa),to(00000000000000cc))\n";
  auto roots = rows(text);
  ASSERT_EQ(roots.size(), 501u);
  doc::Document empty;
  session::SceneIndex index = session::SceneIndex::shape_of(empty);
  session::Mint mint(7, index);
  const IdMap map = refresh_ids(roots, mint);
  std::set<doc::Id> ids;
  uint64_t count = 0;
  doc::walk_all(std::span<const doc::Element>(roots), [&](const doc::Element& e) {
    ids.insert(e.id);
    ++count;
    EXPECT_TRUE(e.edited);
  });
  // A set drops duplicates, so equal sizes mean that no two elements share a fresh id.
  EXPECT_EQ(ids.size(), count);
  // One entry for aa and one for bb; cc is only pointed at and never belongs to an element.
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(doc::Id{0xaa}), roots[0].id);
  // The target follows the first element that had the id; an id outside the trees stays.
  EXPECT_EQ(targets(roots.back()),
            (std::vector<std::string>{roots[0].id.to_string(), "00000000000000cc"}));
}

// The fill and the stroke start with the same layer id on purpose. Unlike element ids, layer ids
// are not mapped from old to new, so the two slots end up with different ids.
TEST(RefreshIds, FilledLayerSlotsGetFreshIdsAndEmptyOnesStayEmpty) {
  auto roots = rows(
      "0000000000000001 r f[(00000000000000f1,#FFFFFF),(#000000)] "
      "st[(00000000000000f1,#000000)]\n");
  doc::Document empty;
  session::SceneIndex index = session::SceneIndex::shape_of(empty);
  session::Mint mint(9, index);
  refresh_ids(roots, mint);
  const doc::Element& e = roots[0];
  // Stops the test before the lines below dereference an empty slot.
  ASSERT_TRUE(e.fills[0].id && e.strokes[0].id);
  EXPECT_NE(*e.fills[0].id, doc::Id{0xf1});
  EXPECT_NE(*e.fills[0].id, *e.strokes[0].id);
  EXPECT_FALSE(e.fills[1].id);
}

}  // namespace
}  // namespace pelm::editor::clipboard
