/*
 * Tests how component data is read and cleared. Elements are built with every removable property
 * and key set, so each removal shows both what it takes and what it must leave. A small page with
 * nested instances covers the free-instance rule, and three payloads cover what counts as local.
 */
#include "editor/component/data.h"

#include <gtest/gtest.h>

#include "editor/component/test_support.h"
#include "editor/session/index.h"

namespace pelm::editor::component {
namespace {

using namespace testing;
using doc::Element;

std::vector<std::string> keys_of(const Element& e) {
  return {e.keys.begin(), e.keys.end()};
}

TEST(ComponentData, RemovingKeysDropsEveryCopyAndKeepsTheRestInOrder) {
  Element e = frame(1);
  e.keys = doc::KeyList{"mref", "fill", "ov", "mref", "size", "slot"};
  remove_keys(e, removed_keys(Removal::UnlinkNested));
  // Both copies of "mref" go. "ov" stays, because this removal does not list it.
  EXPECT_EQ(keys_of(e), (std::vector<std::string>{"fill", "ov", "size"}));
}

TEST(ComponentData, EachRemovalClearsItsPropertiesAndKeysThroughTheEdit) {
  // One row per removal, with the keys and properties that must survive it. DetachRoot, for
  // example, takes five of the seven keys and leaves "comp" and "slot".
  struct Case {
    Removal r;
    std::vector<std::string> keys_left;
    bool at, ov, mref, projds, slot;  // left set afterwards
  } cases[] = {
      {Removal::DetachRoot, {"comp", "slot"}, false, false, false, false, true},
      {Removal::UnlinkLayer, {"at", "projds", "no-projds", "comp"}, true, false, false, true, false},
      {Removal::UnlinkNested, {"at", "ov", "projds", "no-projds", "comp"}, true, true, false, true, false},
      {Removal::UnlinkOverrides, {"at", "mref", "projds", "no-projds", "comp", "slot"}, true, false, true,
       true, true},
  };
  for (const Case& c : cases) {
    Element e = frame(1);
    e.keys = doc::KeyList{"at", "ov", "mref", "projds", "no-projds", "comp", "slot"};
    doc::ComponentProps& p = e.rare.mut().component.mut();
    p.comp = true, p.slot = true, p.at = {{{"a", "b"}}}, p.ov = {{"fills"}}, p.projds = true;
    p.mref = std::pair{doc::Target{doc::Target::Id{doc::Id{9}}}, std::vector<std::string>{}};
    // Reset after the setup, so the flag checked below can only come from `clear_component`.
    e.edited = false;
    clear_component(e, c.r);
    const doc::ComponentProps& q = component_of(e);
    SCOPED_TRACE(static_cast<int>(c.r));
    EXPECT_TRUE(e.edited);
    EXPECT_EQ(keys_of(e), c.keys_left);
    // No removal touches `comp`, hence no column for it in the table.
    EXPECT_TRUE(q.comp);
    EXPECT_EQ(q.at.has_value(), c.at);
    EXPECT_EQ(q.ov.has_value(), c.ov);
    EXPECT_EQ(q.mref.has_value(), c.mref);
    EXPECT_EQ(q.projds.has_value(), c.projds);
    EXPECT_EQ(q.slot, c.slot);
  }
}

TEST(ComponentData, FreeInstances) {
  // 1 master { 2 } ; 3 inst { 4 slot { 5 inst } , 6 frame { 7 inst } } ; 8 inst top-level
  doc::Document d = page({master(1, "M", {frame(2)}),
                          [] {
                            Element outer = by_id(3, 1);
                            outer.children.push_back(slot(frame(4, {by_id(5, 1)})));
                            outer.children.push_back(frame(6, {by_id(7, 1)}));
                            return outer;
                          }(),
                          frame(9, {by_id(8, 1)})});
  const session::SceneIndex index = session::SceneIndex::shape_of(d);
  // 3 has no instance above it. 5 meets slot 4 before instance 3, so it is free. 7 passes frame 6
  // and then meets instance 3, so it is not. 8 passes frame 9 and reaches the top.
  const std::pair<uint64_t, bool> table[] = {{3, true}, {5, true}, {7, false}, {8, true}};
  // `is_free` takes a node number, not an element id, so the id is looked up first.
  for (auto [id, free] : table) EXPECT_EQ(is_free(index, *index.get(doc::Id{id})), free) << id;
}

TEST(ComponentData, LocalInstancesHaveNoLibraryAndNoPage) {
  doc::Instance plain{.master = doc::Target::Word{"M"}};
  // Each copy sets a single field, which shows that either a page or a library alone makes an
  // instance not local.
  doc::Instance paged = plain, lib = plain;
  paged.canvas = "Other";
  lib.library = doc::Library{doc::Library::Local{"ui"}};
  EXPECT_TRUE(is_local(plain));
  EXPECT_FALSE(is_local(paged));
  EXPECT_FALSE(is_local(lib));
  EXPECT_EQ(instance_of(frame(1)), nullptr);
}

}  // namespace
}  // namespace pelm::editor::component
