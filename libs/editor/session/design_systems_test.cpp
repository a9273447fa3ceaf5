/*
 * Checks with_files through a chain of sets, each built from the one before, and that a rejected
 * text leaves the last set as it was.
 */
#include "editor/session/design_systems.h"

#include <gtest/gtest.h>

namespace pelm::editor::session {
namespace {

TEST(DesignSystems, WithFilesReplacesRemovesAndRefusesBadTexts) {
  DesignSystems ds;
  auto one = ds.with_files({{"brand", "x: oklch(62, 0.1, 0)\n"}, {"ui", ""}});
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->files.size(), 2u);
  EXPECT_GT(one->generation, ds.generation);
  // std::nullopt removes "ui" while a text replaces "brand", so two files become one.
  auto two = one->with_files({{"ui", std::nullopt}, {"brand", "y: oklch(50, 0.1, 0)\n"}});
  ASSERT_TRUE(two);
  ASSERT_EQ(two->files.size(), 1u);
  EXPECT_EQ(*two->text_of("brand"), "y: oklch(50, 0.1, 0)\n");
  EXPECT_EQ(two->text_of("ui"), nullptr);
  auto bad = two->with_files({{"brand", "x: oklch(\n"}});
  ASSERT_FALSE(bad);
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(bad.error().rfind("brand.ds: line 1: ", 0), 0u) << bad.error();
  EXPECT_EQ(*two->text_of("brand"), "y: oklch(50, 0.1, 0)\n");  // the current ones are kept
}

}  // namespace
}  // namespace pelm::editor::session
