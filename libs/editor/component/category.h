// Override categories: the groups of properties an instance layer may keep as its own instead of
// copying them from its master, and the names under which override lists store them.
//
//   std::optional<Category> c = category_named("parentData");   // Category::ParentData
//   std::string_view s = stored_name(Category::Fills);          // "fills"
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelm::editor::component {

// Declaration order is the bit number of a category in a set of categories.
enum class Category : uint8_t {
  Fills,
  Strokes,
  TextData,
  Rotation,
  FlipH,
  FlipV,
  Visible,
  VectorPath,
  RectangleData,
  ParentData,
  LayoutBehavior,
  Name,
  Effects,
  Opacity,
  CircleData,
  ConstrainProportions,
  DesignSystem,
};

inline constexpr int CATEGORY_COUNT = 17;

// The name an override list stores for `c`.
std::string_view stored_name(Category c);

// The category whose stored name is exactly `name` (case-sensitive); none for any other text,
// which stays in its list but means nothing.
std::optional<Category> category_named(std::string_view name);

}  // namespace pelm::editor::component
