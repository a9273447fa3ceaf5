/*
 * Checks the stop tables, the number parser and the default programs against literal expectations.
 * Table sizes are asserted along with selected entries, so adding a stop to a table means updating
 * a count or a list here. The cases share no state and can run in any order.
 */
#include "doc/ds/stop_names.h"

#include <gtest/gtest.h>

namespace pelm::doc::ds {
namespace {

TEST(DsStopNames, CanonicalIndex) {
  EXPECT_EQ(canonical_index("50"), 50u);
  EXPECT_EQ(canonical_index("0"), 0u);
  EXPECT_EQ(canonical_index("65536"), 65536u);
  // The largest uint64_t has to parse, while the list below holds the number one above it;
  // together they pin the overflow edge.
  EXPECT_EQ(canonical_index("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"050", "+7", "7.0", "-7", "", "00", "7a", " 7", "18446744073709551616"})
    EXPECT_EQ(canonical_index(bad), std::nullopt) << bad;
}

TEST(DsStopNames, FamilyStops) {
  std::vector<std::string> spacing = family_stop_names("spacing");
  // "none" plus 1 to 32. A fatal assertion, since `front` and `back` on an empty vector would be
  // undefined.
  ASSERT_EQ(spacing.size(), 33u);
  EXPECT_EQ(spacing.front(), "none");
  EXPECT_EQ(spacing.back(), "32");
  EXPECT_EQ(family_stop_names("radius"),
            (std::vector<std::string>{"none", "sm", "md", "lg", "xl", "2xl", "3xl", "full"}));
  EXPECT_EQ(family_stop_names("stroke.width"),
            (std::vector<std::string>{"0", "0.5", "1", "2", "4", "8", "hairline"}));
  EXPECT_EQ(family_stop_names("font.size").size(), 14u);
  EXPECT_EQ(family_stop_names("opacity").size(), 12u);
  EXPECT_TRUE(family_stop_names("color").empty());
  // Every listed stop has a value.
  for (std::string_view family : STOP_FAMILIES)
    for (const std::string& stop : family_stop_names(family))
      EXPECT_TRUE(family_stop_value(family, stop, 2)) << family << "." << stop;
  // 16 times 2.25 is exactly 36 in binary floating point, so plain equality works.
  EXPECT_EQ(family_stop_value("font.size", "3xl", 16), 36);
  // Seed 7 would give 2.1 if the stop were a factor; 0.3 shows that the seed is ignored.
  EXPECT_EQ(family_stop_value("opacity", "30", 7), 0.3);
  EXPECT_EQ(family_stop_value("stroke.width", "0", 7), 0);
  EXPECT_EQ(family_stop_value("spacing", "0", 4), std::nullopt);
}

TEST(DsStopNames, RolesAndPrograms) {
  EXPECT_EQ(role_names(ScaleKind::Boldness).size(), 9u);
  EXPECT_EQ(role_names(ScaleKind::Tshirt).size(), 24u);
  EXPECT_EQ(role_names(ScaleKind::Tshirt)[23], "20xl");
  EXPECT_EQ(role_names(ScaleKind::Looseness)[3], "normal");
  EXPECT_TRUE(role_names(ScaleKind::Plain).empty());
  EXPECT_EQ(default_stop(ScaleKind::Plain), "500");
  // The colour flag must make no difference outside boldness.
  EXPECT_EQ(default_program(ScaleKind::Tshirt, true), default_program(ScaleKind::Tshirt, false));
  EXPECT_EQ(default_program(ScaleKind::Looseness, true),
            (Program{{ModeKey::Pair{"accessibility", "large-text"}, Transform::Shift{1}}}));
  EXPECT_TRUE(default_program(ScaleKind::Plain, true).empty());
  // The cast is meant to reach the default branch of the switch, which leaves the program empty.
  EXPECT_TRUE(default_program(static_cast<ScaleKind>(7), true).empty());
}

}  // namespace
}  // namespace pelm::doc::ds
