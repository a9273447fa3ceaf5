/*
 * Translates between category values and their stored names through a single table, so both
 * directions agree by construction.
 */
#include "editor/component/category.h"

#include <array>

namespace pelm::editor::component {
namespace {

// Entries must follow the enum's declaration order: position 4 holds "isFlippedH" because FlipH
// has value 4.
constexpr std::array<std::string_view, CATEGORY_COUNT> NAMES{
    "fills",         "strokes",    "textData",       "rotation",
    "isFlippedH",    "isFlippedV", "isVisible",      "vectorPath",
    "rectangleData", "parentData", "layoutBehavior", "name",
    "effects",       "opacity",    "circleData",     "constrainProportions",
    "designSystem"};

}  // namespace

std::string_view stored_name(Category c) {
  return NAMES[static_cast<size_t>(c)];
}

std::optional<Category> category_named(std::string_view name) {
  for (size_t i = 0; i < NAMES.size(); ++i)
    if (NAMES[i] == name) return static_cast<Category>(i);
  return std::nullopt;
}

}  // namespace pelm::editor::component
