/*
 * Checks that state slots survive only while they are touched, and that path keys differ by the
 * order, split, name and index of their parts.
 */
#include "gui/element/state.h"

#include <gtest/gtest.h>

#include "gui/element/id.h"

namespace pelm::gui {
namespace {

TEST(StateStoreTest, SlotsLiveWhileTouchedAndDuplicatesGetSpares) {
  StateStore store;
  uint64_t k = path_key({"panel", ElementId("context-menu", 1)});
  ElementState* s = store.touch(k, 1).state;
  s->scroll = {0, 9};
  auto dup = store.touch(k, 1);
  EXPECT_TRUE(dup.duplicate);
  EXPECT_NE(dup.state, s);
  store.end_frame(1);
  // The same pointer comes back because frame 1 touched the slot before end_frame(1).
  EXPECT_EQ(store.touch(k, 2).state, s);
  store.end_frame(2);
  store.end_frame(3);  // frame 3 did not render it
  EXPECT_EQ(store.find(k), nullptr);
  EXPECT_EQ(store.size(), 0u);
}

TEST(IdTest, PathsDifferByEveryPart) {
  EXPECT_EQ(path_key({"a", "b"}), path_key({"a", "b"}));
  EXPECT_NE(path_key({"a", "b"}), path_key({"b", "a"}));
  EXPECT_NE(path_key({"ab"}), path_key({"a", "b"}));
  EXPECT_NE(path_key({ElementId("row", 1)}), path_key({ElementId("row", 2)}));
  // An explicit index of 0 must not be confused with having no index.
  EXPECT_NE(path_key({ElementId("row", 0)}), path_key({"row"}));
  EXPECT_EQ(ElementId("context-menu", 2).text(), "context-menu#2");
}

}  // namespace
}  // namespace pelm::gui
