/*
 * Looks up a style property by its exact, case-sensitive name. `prop_of` first turns away names by
 * length and first letter, then does a binary search in the constant table `PROPS`. A new property
 * needs a row in its sorted place, and the length limits and the letters of the switch must still
 * admit it.
 */
#include "svg/internal/props.h"

#include <algorithm>
#include <iterator>

namespace pelm::svg::internal {
namespace {

// The names view string literals, so the table can be built at compile time and owns no memory.
struct Entry {
  std::string_view name;
  Prop prop;
};

// Sorted by name.
constexpr Entry PROPS[] = {
    {"alignment-baseline", Prop::AlignmentBaseline},
    {"baseline-shift", Prop::BaselineShift},
    {"clip-path", Prop::ClipPath},
    {"clip-rule", Prop::ClipRule},
    {"color", Prop::Color},
    {"direction", Prop::Direction},
    {"display", Prop::Display},
    {"dominant-baseline", Prop::DominantBaseline},
    {"fill", Prop::Fill},
    {"fill-opacity", Prop::FillOpacity},
    {"fill-rule", Prop::FillRule},
    {"filter", Prop::Filter},
    {"font-family", Prop::FontFamily},
    {"font-size", Prop::FontSize},
    {"font-stretch", Prop::FontStretch},
    {"font-style", Prop::FontStyle},
    {"font-variant", Prop::FontVariant},
    {"font-weight", Prop::FontWeight},
    {"isolation", Prop::Isolation},
    {"letter-spacing", Prop::LetterSpacing},
    {"marker", Prop::Marker},
    {"marker-end", Prop::MarkerEnd},
    {"marker-mid", Prop::MarkerMid},
    {"marker-start", Prop::MarkerStart},
    {"mask", Prop::Mask},
    {"mask-type", Prop::MaskType},
    {"mix-blend-mode", Prop::MixBlendMode},
    {"opacity", Prop::Opacity},
    {"overflow", Prop::Overflow},
    {"paint-order", Prop::PaintOrder},
    {"stop-color", Prop::StopColor},
    {"stop-opacity", Prop::StopOpacity},
    {"stroke", Prop::Stroke},
    {"stroke-dasharray", Prop::StrokeDasharray},
    {"stroke-dashoffset", Prop::StrokeDashoffset},
    {"stroke-linecap", Prop::StrokeLinecap},
    {"stroke-linejoin", Prop::StrokeLinejoin},
    {"stroke-miterlimit", Prop::StrokeMiterlimit},
    {"stroke-opacity", Prop::StrokeOpacity},
    {"stroke-width", Prop::StrokeWidth},
    {"text-anchor", Prop::TextAnchor},
    {"text-decoration", Prop::TextDecoration},
    {"transform", Prop::Transform},
    {"transform-origin", Prop::TransformOrigin},
    {"visibility", Prop::Visibility},
    {"word-spacing", Prop::WordSpacing},
    {"writing-mode", Prop::WritingMode},
};

}  // namespace

std::optional<Prop> prop_of(std::string_view name) {
  // Geometry attributes (d, x, cx, width, ...) are the common case: most are rejected by their
  // length or first letter before any search.
  if (name.size() < 4 || name.size() > 18) return std::nullopt;  // "alignment-baseline" is the longest
  // The length test has made sure that there is a first character. These are the first letters
  // used in the table; a row whose letter is missing here could not be found.
  switch (name[0]) {
    case 'a':
    case 'b':
    case 'c':
    case 'd':
    case 'f':
    case 'i':
    case 'l':
    case 'm':
    case 'o':
    case 'p':
    case 's':
    case 't':
    case 'v':
    case 'w':
      break;
    // "height" ends here, while "width" passes both filters and is refused by the search.
    default:
      return std::nullopt;
  }
  const auto* it = std::lower_bound(std::begin(PROPS), std::end(PROPS), name,
                                    [](const Entry& e, std::string_view n) { return e.name < n; });
  // `lower_bound` gives the first row not less than the name, which need not be equal: "width"
  // lands on "word-spacing". A name sorting after "writing-mode" gives the end, so that is tested
  // before the row is read.
  if (it == std::end(PROPS) || it->name != name) return std::nullopt;
  return it->prop;
}

}  // namespace pelm::svg::internal
