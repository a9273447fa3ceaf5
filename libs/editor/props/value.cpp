/*
 * Makes and checks the enum choices a `Value` can hold, addressed by tag and position. Both
 * directions go by one table of counts, so it must agree with the variant's order and with each
 * enum's size.
 */
#include "editor/props/value.h"

#include <array>

namespace pelm::editor::props {
namespace {

// Indexed by tag: 0-5 hold no choice, then Sizing, Pin, Axis, Align, Blend, TextAlign, VAlign,
// Case, Resize, StrokePos, StrokeJoin, Cap, ImageMode.
constexpr std::array<uint8_t, 19> COUNTS{0, 0, 0, 0, 0, 0, 3, 5, 2, 6, 16, 4, 3, 4, 3, 3, 3, 5, 4};
// Catches an alternative added without a count, but not a wrong count or a changed order.
static_assert(COUNTS.size() == std::variant_size_v<decltype(Value::v)>);

template <size_t Tag>
Value at(uint8_t position) {
  using Choice = std::variant_alternative_t<Tag, decltype(Value::v)>;
  Value out;
  out.v.template emplace<Tag>(static_cast<Choice>(position));
  return out;
}

// Tries tags 6 to 18 in turn and stops at the match, turning a runtime tag into a template
// argument.
template <size_t... Tags>
Value make(size_t tag, uint8_t position, std::index_sequence<Tags...>) {
  Value out;
  ((tag == Tags + 6 ? (out = at<Tags + 6>(position), true) : false) || ...);
  return out;
}

}  // namespace

uint8_t choice_count(uint64_t tag) { return tag < COUNTS.size() ? COUNTS[tag] : 0; }

std::optional<Value> Value::choice(uint64_t tag, uint64_t position) {
  // Compared at full width before narrowing: position 256 is refused instead of wrapping to 0.
  if (position >= choice_count(tag)) return std::nullopt;
  return make(static_cast<size_t>(tag), static_cast<uint8_t>(position), std::make_index_sequence<13>{});
}

bool in_range(const Value& value) {
  const uint8_t count = COUNTS[value.tag()];
  if (count == 0) return true;
  uint8_t position = 0;
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_enum_v<T>) position = static_cast<uint8_t>(c);
      },
      value.v);
  return position < count;
}

}  // namespace pelm::editor::props
