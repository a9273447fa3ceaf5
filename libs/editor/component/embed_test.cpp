/*
 * Checks key categories, embedding and target search on small hand-built trees. The embedding
 * tests pass an instance and a master through embedded(), then look at overrides and values on the
 * result. Mirrors get new ids, so layers are found by position or, through mirror_of, by the
 * master layer they reflect. In these tests ids 1 to 5 belong to the master, 10 to the instance,
 * and 20 and up to the layers placed beneath it.
 */
#include "editor/component/embed.h"

#include <gtest/gtest.h>

#include "editor/component/instance_gen.h"
#include "editor/session/index.h"

namespace pelm::editor::component {
namespace {

using namespace testing;
using doc::Element;
using doc::Id;
using K = doc::ElementKind;

// Sets only the key list and not the values behind it, so a test can name a key that has no value.
Element with_keys(Element e, std::initializer_list<std::string_view> keys) {
  e.keys = doc::KeyList(keys);
  return e;
}

// Content and name are separate: text(2, "Box") reads "Box" but has no name, so only the search by
// content can find it.
Element text(uint64_t id, std::string content, std::optional<std::string> name = std::nullopt) {
  doc::TextStyle s;
  s.content = std::move(content);
  Element e(Id{id}, K::Text{doc::Box<doc::TextStyle>(std::move(s))});
  if (name) e.name = *name;
  return e;
}

// The target is what makes an element an override row; embed passes over children without one.
Element row(Element e, doc::Target t) {
  e.rare.mut().override_target = std::move(t);
  return e;
}

// A master with a red rectangle "Box", a text "Label" reading "Label" and a slot holding a
// rectangle.
Element button() {
  Element box = rect(2, 0xff0000ff);
  box.name = "Box";
  // The order fixes the mirrors' positions: layer 2 at index 0, layer 3 at 1 and the slot, layer
  // 4, at 2. Layer 5 sits inside the slot, out of reach of a target search.
  Element m = master(1, "Button", {box, text(3, "Hello", "Label"), slot(frame(4, {rect(5, 0x00ff00ff)}))});
  m.fills = rect(0, 0x0000ffff).fills;
  m.keys = doc::KeyList{"comp", "f"};  // as read from a row
  return m;
}

// Each call starts from the index of an empty document and a new id set, so no ids are taken
// beforehand.
Element embedded(const Element& inst, const Element& m) {
  const session::SceneIndex none = session::SceneIndex::shape_of(doc::Document{});
  IdSet used;
  return embed(inst, m, none, used);
}

// Returns the first match, or null if there is none. The pointer leads into `root`, which must
// outlive it.
const Element* mirror_of(const Element& root, uint64_t master_layer) {
  const Element* found = nullptr;
  root.walk([&](const Element& e) {
    if (!found && mref_id(e) == Id{master_layer}) found = &e;
  });
  return found;
}

TEST(Written, KeysMapToCategoriesRootAndBelow) {
  struct Case {
    std::initializer_list<std::string_view> keys;
    bool root;
    Cats want;
  };
  const Case cases[] = {
      {{"f", "st"}, true, Cats{Category::Fills} | Cats{Category::Strokes}},
      {{"name", "rot", "hidden", "p"}, true, Cats{}},
      {{"name", "rot", "hidden", "p"}, false,
       Cats{Category::Name} | Cats{Category::Rotation} | Cats{Category::Visible} | Cats{Category::LayoutBehavior}},
      {{"rd"}, true, Cats{Category::ParentData}},
      {{"g", "al", "wrap"}, false, Cats{Category::ParentData}},
      {{"typo", "o", "fx", "ds", "arc"}, false,
       Cats{Category::TextData} | Cats{Category::Opacity} | Cats{Category::Effects} |
           Cats{Category::DesignSystem} | Cats{Category::CircleData}},
      {{"zz", "id"}, false, Cats{}},
  };
  for (const Case& c : cases) EXPECT_EQ(written(with_keys(frame(9), c.keys), c.root).bits, c.want.bits);
  // The other side of the "rd" rule: below the root, a rectangle's radius is its own data, not
  // parent data.
  EXPECT_EQ(written(with_keys(rect(9, 0), {"rd"}), false), Cats{Category::RectangleData});
  Element flipped = with_keys(rect(9, 0), {"flip"});
  EXPECT_TRUE(written(flipped, false).empty());  // no flip value: nothing
  flipped.flip = std::pair{false, true};
  EXPECT_EQ(written(flipped, false), Cats{Category::FlipV});
}

TEST(Embed, RootOverridesOnlyWhatDiffersFromTheMaster) {
  const Element m = button();
  // Both keys are written, yet no override follows: the fills equal the master's, and "name" does
  // not count at the root.
  Element same = with_keys(by_id(10, 1), {"f", "name"});
  same.fills = m.fills;
  same.name = "Mine";
  const Element a = embedded(same, m);
  EXPECT_EQ(overridden(a).bits, 0u);
  EXPECT_EQ(std::string_view(*a.name), "Mine");  // name is never taken from the master
  const auto* inst = a.kind.get_if<K::Instance>();
  ASSERT_TRUE(inst);
  EXPECT_TRUE(inst->instance->embedded);
  ASSERT_EQ(inst->instance->embed_extra.size(), 1u);
  EXPECT_EQ(inst->instance->embed_extra[0].text, parent_spec(m.kind));

  Element other = with_keys(by_id(10, 1), {"f"});
  other.fills = rect(0, 0x123456ff).fills;
  const Element b = embedded(other, m);
  EXPECT_EQ(overridden(b), Cats{Category::Fills});
  EXPECT_EQ(b.fills, other.fills);

  const Element bare = embedded(by_id(10, 1), m);  // no keys: everything from the master
  EXPECT_EQ(bare.fills, m.fills);
  EXPECT_TRUE(overridden(bare).empty());
}

TEST(Embed, ContentMirrorsTheMasterAndDropsPlainChildren) {
  Element inst = by_id(10, 1);
  inst.children.push_back(rect(77, 0));  // plain child: no target
  const Element a = embedded(inst, button());
  ASSERT_EQ(a.children.size(), 3u);
  EXPECT_EQ(mref_id(a.children[0]), Id{2});
  EXPECT_EQ(mref_id(a.children[2]), Id{4});
  // Position checks alone would miss a plain child kept deeper down, so the whole tree is walked
  // for its id.
  bool kept = false;
  a.walk([&](const Element& e) { kept = kept || e.id == Id{77}; });
  EXPECT_FALSE(kept);
}

TEST(Embed, OverrideRowsReachTheirTargets) {
  const Element m = button();
  Element inst = by_id(10, 1);
  // By master layer id: reaches the mirror of Box, records Fills and Name.
  Element r1 = with_keys(row(rect(20, 0x010203ff), doc::Target::Id{Id{2}}), {"f", "name"});
  r1.name = "Renamed";
  // By name: "Label" is both the text layer's name and nothing else; the named mirror wins.
  Element r2 = row(text(21, "Bye"), doc::Target::Name{"Label"});
  // Aimed at a layer inside the slot: not found.
  Element r3 = with_keys(row(rect(22, 0x999999ff), doc::Target::Id{Id{5}}), {"f"});
  // On the slot: supplies its content, except target rows.
  Element r4 = row(slot(frame(23, {rect(24, 0xabcdefff), row(rect(25, 0), doc::Target::Word{"x"})})),
                   doc::Target::Id{Id{4}});
  inst.children = {r1, r2, r3, r4};
  const Element a = embedded(inst, m);

  const Element* box = mirror_of(a, 2);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->fills, r1.fills);
  EXPECT_EQ(std::string_view(*box->name), "Renamed");
  // Both categories come from the row's key list; the rectangle's kind adds none.
  EXPECT_EQ(overridden(*box), Cats{Category::Fills} | Cats{Category::Name});

  const Element* label = mirror_of(a, 3);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->kind.get_if<K::Text>()->style->content, "Bye");
  // The row has no keys, so TextData comes from the text merge alone.
  EXPECT_EQ(overridden(*label), Cats{Category::TextData});

  const Element* sl = mirror_of(a, 4);
  ASSERT_TRUE(sl);
  // Two rectangles were supplied, but the one carrying a Word target is left out. The other keeps
  // its id, 24.
  ASSERT_EQ(sl->children.size(), 1u);
  EXPECT_EQ(sl->children[0].id, Id{24});
  EXPECT_FALSE(mirror_of(a, 5));  // the slot's default content was replaced
}

TEST(Embed, NameTargetPrefersTheNamedMirrorOverTextContent) {
  // Layer 2 is a text reading "Box"; layer 3 is named "Box". The search by mirror comes first.
  Element m = master(1, "M", {text(2, "Box"), text(3, "other", "Box")});
  Element inst = by_id(10, 1);
  inst.children = {with_keys(row(rect(20, 0x111111ff), doc::Target::Name{"Box"}), {"f"})};
  const Element a = embedded(inst, m);
  // Layer 2 comes first and its content matches, but the search by name runs over both layers
  // before content is tried, so layer 3 takes the row.
  EXPECT_TRUE(overridden(a.children[0]).empty());
  EXPECT_EQ(overridden(a.children[1]), Cats{Category::Fills});

  // A target that only matches text content is found by the second search.
  inst.children = {with_keys(row(rect(20, 0x111111ff), doc::Target::Word{"other"}), {"f"})};
  // No layer is named "other", so the first search fails and the second finds it as the content of
  // layer 3.
  const Element b = embedded(inst, m);
  EXPECT_EQ(overridden(b.children[1]), Cats{Category::Fills});
}

TEST(Embed, MirrorIdTargetFoundOnlyByOwnId) {
  const Element m = button();
  const Element first = embedded(by_id(10, 1), m);
  const Id mirror = first.children[0].id;
  std::vector<size_t> at;
  // The id belongs to the mirror itself, not to a master layer, so comparing it with mirror
  // references finds nothing.
  EXPECT_FALSE(override_target::path(first, doc::Target::Id{mirror}, false, at));
  EXPECT_TRUE(at.empty());
  ASSERT_TRUE(override_target::path(first, doc::Target::Id{mirror}, true, at));
  EXPECT_EQ(at, std::vector<size_t>{0});
  EXPECT_FALSE(override_target::path(first, doc::Target::Handle{"x"}, true, at));
}

TEST(OverridePath, DeepTreeWithoutRecursion) {
  Element root = frame(1);
  Element* p = &root;
  // Ids 2 to 19999 make 19998 nested frames below the root, hence a path of 19998 indices. Each
  // frame has one child, so `p` stays valid as the chain grows.
  for (uint64_t i = 2; i < 20000; ++i) {
    p->children.push_back(frame(i));
    p = &p->children.back();
  }
  std::vector<size_t> at;
  EXPECT_TRUE(override_target::path(root, doc::Target::Id{Id{19999}}, true, at));
  EXPECT_EQ(at.size(), 19998u);
  // path appends to what `at` holds, so the old indices must go before the next search.
  at.clear();
  // No frame here matches by mirror reference, so the search goes down the whole chain and back,
  // dropping each index on the way.
  EXPECT_FALSE(override_target::path(root, doc::Target::Id{Id{5}}, false, at));
  EXPECT_TRUE(at.empty());
}

}  // namespace
}  // namespace pelm::editor::component
