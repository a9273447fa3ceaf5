/*
 * Pins the stored name and number of each category, since a changed name or order would alter the
 * meaning of existing override lists. Each row runs through both lookups.
 */
#include "editor/component/category.h"

#include <gtest/gtest.h>

namespace pelm::editor::component {
namespace {

TEST(OverrideCategory, StoredNamesMatchExactly) {
  const std::pair<std::string_view, int> table[] = {
      {"fills", 0},         {"strokes", 1},    {"textData", 2},        {"rotation", 3},
      {"isFlippedH", 4},    {"isFlippedV", 5}, {"isVisible", 6},       {"vectorPath", 7},
      {"rectangleData", 8}, {"parentData", 9}, {"layoutBehavior", 10}, {"name", 11},
      {"effects", 12},      {"opacity", 13},   {"circleData", 14},     {"constrainProportions", 15},
      {"designSystem", 16}};
  for (auto [name, index] : table) {
    auto c = category_named(name);
    // A fatal assertion, because the next lines dereference the optional.
    ASSERT_TRUE(c) << name;
    EXPECT_EQ(static_cast<int>(*c), index) << name;
    EXPECT_EQ(stored_name(*c), name);
  }
  // Wrong case, stray spaces, a prefix and empty text must all miss.
  for (std::string_view bad : {"ParentData", "parentdata", "", " fills", "fill", "parentData "})
    EXPECT_FALSE(category_named(bad)) << bad;
}

}  // namespace
}  // namespace pelm::editor::component
