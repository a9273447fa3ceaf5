/*
 * Checks copy, cut, delete and the pastes on real sessions, mostly on one page that mixes
 * rotation, flips, groups, auto layout and images. Text copied from one session is usually pasted
 * into another or back into the same one. The result is then compared by its text with ids
 * renumbered, by the world corners of the elements, by the uniqueness of ids, or by the undo
 * stack. Several tests rely on a paste leaving its new roots selected, in clip order, because the
 * next step works on that selection.
 */
#include "editor/structure/clipboard.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <set>

#include "editor/command/testing/fixture.h"
#include "editor/project/test_support.h"
#include "editor/structure/structure.h"
#include "editor/tool/space.h"

namespace pelm::editor::structure {
namespace {

using command::testing::Fixture;
using command::testing::read;

// A page with rotated, flipped and nested elements, auto-layout children with fill sizes, a
// vector with region fills and images; printed once so that every row is in its printed form.
const char* const PAGE =
    "bp:v1\n---\n"
    "0000000000000001 fr s(400,300) p(50,40) rot(30)\n"
    "  0000000000000002 r s(100,50) p(10,20) rot(45) flip(1,0) f[(00000000000000f1,#FF0000)]\n"
    "  0000000000000003 fr s(120,80) p(200,100) flip(0,1)\n"
    "    0000000000000004 r s(30,30) p(5,5) rot(10) f[(00000000000000f2,img(Assets/a.png))]\n"
    "  0000000000000005 al(h,g(8),pad(4)) s(300,60) p(0,200)\n"
    "    0000000000000006 r s(fill,40) f[(00000000000000f3,#00FF00)]\n"
    "    0000000000000007 r s(50,fill)\n"
    "0000000000000008 v(nodes[(0,0),(10,0),(10,10)],edges[(0,0,1),(1,1,2),(2,2,0)],"
    "regions[(0+1+2+)]) s(10,10) p(500,500) rot(200)\n"
    "  vr(r1) f[(00000000000000f4,#0000FF)]\n"
    "0000000000000009 r s(20,20) p(-50,-60) "
    "f[(00000000000000f5,img(Assets/a.png,src(Assets/b.png)))] "
    "shadow(#000000,id(00000000000000f6))\n"
    "000000000000000a gr p(30,0) rot(15)\n"
    "  000000000000000b r s(10,10) p(300,300)\n"
    "  000000000000000c gr\n"
    "    000000000000000d r s(10,20) p(320,280) rot(90)\n";

// Reads the text, puts an empty edit on every element, prints the page and reads that print back,
// so tests start from rows the printer itself wrote.
doc::Document printed(std::string_view text) {
  doc::Document page = read(text);
  page.walk_mut([](doc::Element& e) { e.edit([](doc::Element&) {}); });
  return read(doc::bl::print(page));
}

// Every 16-hex id replaced by its number of first appearance.
std::string renumbered(const std::string& text) {
  // Pasted elements get new ids, so texts are compared by which ids are equal, not by their
  // values: an id seen first, another, then the first again become <0>, <1>, <0>.
  static const std::regex ID("\\b[0-9a-f]{16}\\b");
  std::map<std::string, size_t> seen;
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), ID), end; it != end; ++it) {
    out.append(last, text.cbegin() + it->position());
    // The size is read before the insertion, so the first id gets 0. An id already in the map
    // keeps its number.
    const auto [at, fresh] = seen.try_emplace(it->str(), seen.size());
    out += "<" + std::to_string(at->second) + ">";
    // Marks the end of what has been copied out, so the text between two ids passes through
    // unchanged.
    last = text.cbegin() + it->position() + it->length();
  }
  out.append(last, text.cend());
  return out;
}

// The id must be on the page, since the node is dereferenced without a check.
std::array<space::Pt, 4> quad_of(const session::Session& s, doc::Id id) {
  const session::Node& n = *s.index.node_of(id);
  return space::quad(n.world, n.width, n.height);
}

// A temporary project with the two image files that the page names. The folder lasts as long as
// this object, so it is declared before the fixtures that use its roots.
struct Assets {
  project::testing::TempDir tmp;
  std::shared_ptr<session::AssetRoots> roots = std::make_shared<session::AssetRoots>();
  Assets() {
    roots->folder = tmp.dir("design");
    roots->store = roots->folder;
    // The explicit length takes exactly the eight signature bytes, and the letter after them makes
    // the two files differ.
    tmp.file("design/Assets/a.png", std::string("\x89PNG\r\n\x1a\n", 8) + "a");
    tmp.file("design/Assets/b.png", std::string("\x89PNG\r\n\x1a\n", 8) + "b");
  }
};

TEST(CopyPaste, RandomSelectionsRoundTripThroughAnEmptyPage) {
  Assets assets;
  const doc::Document page = printed(PAGE);
  // A fixed seed, so a failing trial comes back with the same picks on the next run.
  std::mt19937 rng(66);
  for (int trial = 0; trial < 40; ++trial) {
    Fixture src(page);
    src.s.asset_roots = assets.roots;
    std::vector<doc::Id> picked;
    // The page has elements 1 to 13 (hex d), and each is picked about one time in three. A pick
    // can hold both a parent and its child, which copy must reduce to the parent.
    for (uint64_t id = 1; id <= 13; ++id)
      if (rng() % 3 == 0) picked.push_back(doc::Id{id});
    // Keeps the selection from being empty, for which copy would return nothing.
    if (picked.empty()) picked.push_back(doc::Id{1 + rng() % 13});
    // The order of selection is mixed because it must not affect the result.
    std::ranges::shuffle(picked, rng);
    src.s.selection.set(picked);
    const std::optional<std::string> first = copy(src.s);
    ASSERT_TRUE(first);

    Fixture dst(read("bp:v1\n---\n"));
    dst.s.asset_roots = assets.roots;
    ASSERT_TRUE(paste(dst.s, *first, std::nullopt));
    // Copies what the paste left selected, without selecting anything here.
    const std::optional<std::string> second = copy(dst.s);
    ASSERT_TRUE(second);
    EXPECT_EQ(renumbered(*first), renumbered(*second)) << *first;

    const auto nodes = outermost(src.s.index, picked);
    ASSERT_TRUE(nodes);
    // Only outermost elements become roots: picking 1 and its child 2 gives one pasted root, not
    // two.
    ASSERT_EQ(dst.s.selection.ids.size(), nodes->size());
    for (size_t i = 0; i < nodes->size(); ++i) {
      const auto want = quad_of(src.s, src.s.index.nodes[(*nodes)[i]].id);
      const auto got = quad_of(dst.s, dst.s.selection.ids[i]);
      for (size_t k = 0; k < 4; ++k) {
        // Compared within a small tolerance, as the corners have passed through matrices and
        // printed numbers.
        EXPECT_NEAR(got[k].x, want[k].x, 2e-4) << trial;
        EXPECT_NEAR(got[k].y, want[k].y, 2e-4) << trial;
      }
    }
  }
}

TEST(CopyPaste, TheTextIsThePrintedPageThenItsAssetRows) {
  Assets assets;
  Fixture f(printed(PAGE));
  f.s.asset_roots = assets.roots;
  // This element has two image paths, a main one and its src, so two asset rows must follow the
  // page text.
  f.s.selection.set(doc::Id{9});
  const auto text = copy(f.s);
  ASSERT_TRUE(text);
  const std::string folder = assets.roots->folder->string();
  EXPECT_EQ(*text,
            "bp:v1\ncanvas:\n---\n"
            "0000000000000009 r s(20,20) p(-50,-60) "
            "f[(00000000000000f5,img(Assets/a.png,src(Assets/b.png)))] "
            "shadow(#000000,id(00000000000000f6))\nbp:end\n"
            "vyx-asset [\"Assets/a.png\",\"" +
                folder +
                "/Assets/a.png\"]\n"
                "vyx-asset [\"Assets/b.png\",\"" +
                folder + "/Assets/b.png\"]\n");
  // Without asset roots there are no rows.
  f.s.asset_roots.reset();
  EXPECT_EQ(copy(f.s)->find("vyx-asset"), std::string::npos);
}

TEST(CopyPaste, FillWidthsAreCopiedAsTheirLaidOutWidth) {
  Fixture f(printed(PAGE));
  // Element 6 fills its row. Copied alone it has no row left to fill, so the text must carry the
  // measured width.
  f.s.selection.set(doc::Id{6});
  const auto text = copy(f.s);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("s(234,40)"), std::string::npos) << *text;  // 300 - 2 × 4 - 8 - 50
}

TEST(CopyPaste, NothingSelectedCopiesAndCutsNothing) {
  Fixture f(printed(PAGE));
  const std::string before = f.print();
  EXPECT_FALSE(copy(f.s));
  auto c = cut(f.s);
  // Cut succeeds with an empty optional here; nothing to copy is not an error.
  ASSERT_TRUE(c);
  EXPECT_FALSE(*c);
  f.s.selection.set(doc::Id{0x77});  // not on the page
  EXPECT_FALSE(copy(f.s));
  EXPECT_EQ(f.print(), before);
  EXPECT_TRUE(f.s.journal.undo_stack.empty());
  // Unlike an empty selection, a selection of missing ids does run the command, and that fails.
  // Copy only returns nothing for the same selection.
  auto d = delete_selection(f.s);
  ASSERT_FALSE(d);  // the id is gone: Delete names it
  EXPECT_EQ(d.error().message(), "no element 0000000000000077");
}

// Every element id and layer id of the page, with the number of times each appears.
std::pair<std::map<doc::Id, int>, std::map<doc::Id, int>> census(const doc::Document& page) {
  std::map<doc::Id, int> elements, layers;
  page.walk([&](const doc::Element& e) {
    ++elements[e.id];
    session::each_layer_id(e, [&](doc::Id id) { ++layers[id]; });
  });
  return {elements, layers};
}

// Elements and layers are counted apart, so an id shared between an element and a layer is not
// reported.
void expect_unique(const Fixture& f, const std::string& step) {
  const auto [elements, layers] = census(f.s.document);
  for (const auto& [id, n] : elements) EXPECT_EQ(n, 1) << step << ": element " << id.to_string();
  for (const auto& [id, n] : layers) EXPECT_EQ(n, 1) << step << ": layer " << id.to_string();
}

TEST(CopyPaste, IdsNeverCollide) {
  Fixture f(printed(PAGE));
  f.s.selection.set(std::vector<doc::Id>{doc::Id{1}, doc::Id{9}});
  const std::string text = *copy(f.s);
  ASSERT_TRUE(paste(f.s, text, std::nullopt));
  expect_unique(f, "paste");
  ASSERT_TRUE(paste(f.s, text, std::nullopt));
  expect_unique(f, "paste again");
  // Replaces the elements selected by the second paste, not the originals.
  ASSERT_TRUE(paste_replace(f.s, text));
  expect_unique(f, "paste to replace");
  f.s.selection.set(doc::Id{9});
  auto c = cut(f.s);
  ASSERT_TRUE(c && *c);
  // The cut has removed the original, so the first paste meets no element with the old id. The
  // second paste of the same text must still get ids of its own.
  ASSERT_TRUE(paste(f.s, (*c)->first, std::nullopt));
  ASSERT_TRUE(paste(f.s, (*c)->first, std::nullopt));
  expect_unique(f, "cut and paste");

  // One id on 1,000 rows, reusing the page's own element and layer ids.
  std::string hostile = "bp:v1\n---\n";
  // Each round adds a root and a child with the same id, which makes 500 roots and 500 children.
  for (int i = 0; i < 500; ++i)
    hostile +=
        "0000000000000001 fr s(10,10) f[(00000000000000f1,#FFFFFF)]\n"
        "  0000000000000001 r s(5,5) st[(00000000000000f6,#000000)]\n";
  // With nothing selected, no frame on the page can take the pasted elements in.
  f.s.selection.set(std::vector<doc::Id>{});
  ASSERT_TRUE(paste(f.s, hostile, std::nullopt));
  // Only the roots are selected, so 500 and not 1,000.
  EXPECT_EQ(f.s.selection.ids.size(), 500u);
  expect_unique(f, "hostile text");
  EXPECT_TRUE(f.s.index.duplicates.empty());
}

TEST(CopyPaste, IdTargetsFollowTheirPastedElements) {
  Fixture f(read("bp:v1\n---\n"));
  // The line starts at an element in the same clip and ends at ff, which is not in it.
  ASSERT_TRUE(paste(f.s,
                    "bp:v1\n---\n"
                    "00000000000000a1 r s(10,10)\n"
                    "00000000000000a2 line(from(00000000000000a1),to(00000000000000ff))\n",
                    std::nullopt));
  ASSERT_EQ(f.s.selection.ids.size(), 2u);
  const doc::Element* line = f.find(f.s.selection.ids[1]);
  ASSERT_TRUE(line);
  const auto& c = line->kind.get_if<doc::ElementKind::Line>()
                      ->spec->get_if<doc::LineSpec::Connector>()
                      ->connector;
  // The start must follow a1 to its new id, while the end below keeps ff, as nothing in the clip
  // gave it a new one.
  EXPECT_EQ(c.from.get_if<doc::Endpoint::Anchor>()->target.get_if<doc::Target::Id>()->id,
            f.s.selection.ids[0]);
  EXPECT_EQ(c.to.get_if<doc::Endpoint::Anchor>()->target.get_if<doc::Target::Id>()->id,
            doc::Id{0xff});
}

TEST(CopyPaste, EachPasteAndCutIsOneUndoStep) {
  const doc::Document page = printed(PAGE);
  // A session of its own for the copy, so each case below starts from an untouched page with an
  // empty undo stack.
  Fixture probe(page);
  probe.s.selection.set(doc::Id{9});
  const std::string text = *copy(probe.s);
  using Run = std::function<bool(session::Session&)>;
  // Cut is labelled Delete because copying records no step; only the deletion does.
  const std::pair<Run, std::string> cases[] = {
      {[&](session::Session& s) { return paste(s, text, std::nullopt).has_value(); }, "Paste"},
      {[&](session::Session& s) { return paste_at(s, text, 3, 4).has_value(); }, "Paste here"},
      {[&](session::Session& s) { return paste_replace(s, text).has_value(); }, "Paste to replace"},
      {[&](session::Session& s) {
         auto c = cut(s);
         return c && *c;
       },
       "Delete"},
  };
  for (const auto& [run, label] : cases) {
    Fixture f(page);
    // One element nested in the frame and one at the top level, so replacing and cutting must work
    // under different parents within one step.
    f.s.selection.set(std::vector<doc::Id>{doc::Id{2}, doc::Id{8}});
    const std::string before = f.print();
    ASSERT_TRUE(run(f.s)) << label;
    ASSERT_EQ(f.s.journal.undo_stack.size(), 1u) << label;
    EXPECT_EQ(f.s.journal.undo_stack.back().label, label);
    // Makes sure the page did change, or the comparison after undo would prove nothing.
    EXPECT_NE(f.print(), before) << label;
    ASSERT_TRUE(f.s.undo());
    EXPECT_EQ(f.print(), before) << label;
  }
}

// Covers the whole path from the key through the hook installed by the fixture to the Delete
// command, where the session's own key test uses stubs.
TEST(CopyPaste, TheDeleteKeyDeletesTheSelectionThroughTheInstalledHook) {
  Fixture f(printed(PAGE));
  f.s.selection.set(doc::Id{9});
  ASSERT_TRUE(f.s.delete_key());
  EXPECT_FALSE(f.find(doc::Id{9}));
  EXPECT_EQ(f.s.journal.undo_stack.back().label, "Delete");
}

TEST(WorldBounds, TheBoxOfTheElementsOnThePage) {
  Fixture f(read(
      "bp:v1\n---\n0000000000000001 r s(10,20) p(5,5)\n0000000000000002 r s(10,10) p(-5,40)\n"));
  // Id 3 is not on the page and must be skipped without spoiling the box of the other two.
  const std::vector<doc::Id> both{doc::Id{1}, doc::Id{2}, doc::Id{3}};
  const auto b = world_bounds(f.s, both);
  ASSERT_TRUE(b);
  // The box is x, y, width, height. Element 1 spans x 5 to 15 and y 5 to 25, and element 2 spans x
  // -5 to 5 and y 40 to 50. Together they start at (-5, 5) and measure 15 + 5 = 20 by 50 - 5 = 45.
  EXPECT_EQ(*b, (Box{-5, 5, 20, 45}));
  EXPECT_FALSE(world_bounds(f.s, std::vector<doc::Id>{}));
  EXPECT_FALSE(world_bounds(f.s, std::vector<doc::Id>{doc::Id{3}}));
}

}  // namespace
}  // namespace pelm::editor::structure
