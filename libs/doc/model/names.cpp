// Diagnostic names of the model's enumerations, in declaration order.
#include <array>
#include <span>
#include <string_view>

#include "doc/model/auto_layout.h"
#include "doc/model/line.h"
#include "doc/model/paint.h"
#include "doc/model/shape.h"
#include "doc/model/text_style.h"

namespace pelm::doc {
namespace {

// N is written out for each table: a surplus name fails to compile, but a forgotten one leaves an
// empty name at the end.
template <size_t N>
using Names = std::array<std::string_view, N>;

// Keep in step with BlendMode and BLEND_MODE_WORDS in paint.h, which share this order: index 6 is
// "ColorDodge" here and "colorDodge" there.
constexpr Names<16> BLEND_MODE{"Normal",    "Multiply",   "Screen",    "Overlay",    "Darken",    "Lighten",
                               "ColorDodge", "ColorBurn", "HardLight", "SoftLight",  "Difference", "Exclusion",
                               "Hue",       "Saturation", "Color",     "Luminosity"};
constexpr Names<4> IMAGE_MODE{"Fill", "Fit", "Crop", "Repeat"};
// "Center" recurs at other positions, 0 here, 1 in TEXT_ALIGN and 4 in SIDE, so an index means
// nothing without its enumeration.
constexpr Names<3> STROKE_POS{"Center", "Inside", "Outside"};
constexpr Names<3> STROKE_JOIN{"Miter", "Round", "Bevel"};
// Same order as CAP_WORDS, so "None" at index 1 pairs with the word "n"; value 0 is Round.
constexpr Names<5> CAP{"Round", "None", "Square", "Arrow", "Circle"};
constexpr Names<4> TEXT_ALIGN{"Left", "Center", "Right", "Justify"};
constexpr Names<3> V_ALIGN{"Top", "Center", "Bottom"};
constexpr Names<4> TEXT_CASE{"Upper", "Lower", "Title", "Unchanged"};
constexpr Names<4> TEXT_SIZING{"Auto", "AutoHeight", "AutoWidth", "Fixed"};
constexpr Names<3> LIST_KIND{"Bullet", "Numbered", "Plain"};
constexpr Names<2> AXIS{"Horizontal", "Vertical"};
constexpr Names<6> ALIGN{"Start", "Center", "End", "SpaceBetween", "SpaceAround", "SpaceEvenly"};
constexpr Names<5> PIN{"Leading", "Trailing", "Center", "Both", "Scale"};
constexpr Names<2> MASK_MODE{"Alpha", "Luminance"};
constexpr Names<4> BOOL_OP{"Union", "Subtract", "Intersect", "Exclude"};
// Row by row, left to right and top to bottom: index = 3 * row + column, so "Right" is 3 * 1 + 2 =
// 5.
constexpr Names<9> SIDE{"TopLeft", "Top", "TopRight", "Left", "Center", "Right", "BottomLeft", "Bottom", "BottomRight"};
constexpr Names<4> ROUTE{"Straight", "Elbow", "Elbow2", "Bezier"};
// "None" is a case of its own, distinct from a Connector whose optional `avoid` is absent.
constexpr Names<3> AVOID{"None", "Endpoints", "All"};
constexpr Names<3> INTENT{"Dependency", "Flow", "Annotation"};

}  // namespace

// In each of these overloads the unnamed argument only selects the table and its value is ignored.
// The span views a constant with static storage, so it stays valid after the call.
std::span<const std::string_view> case_names(BlendMode) { return BLEND_MODE; }
std::span<const std::string_view> case_names(ImageMode) { return IMAGE_MODE; }
std::span<const std::string_view> case_names(StrokePos) { return STROKE_POS; }
std::span<const std::string_view> case_names(StrokeJoin) { return STROKE_JOIN; }
std::span<const std::string_view> case_names(Cap) { return CAP; }
std::span<const std::string_view> case_names(TextAlign) { return TEXT_ALIGN; }
std::span<const std::string_view> case_names(VAlign) { return V_ALIGN; }
std::span<const std::string_view> case_names(TextCase) { return TEXT_CASE; }
std::span<const std::string_view> case_names(TextSizing) { return TEXT_SIZING; }
std::span<const std::string_view> case_names(ListKind) { return LIST_KIND; }
std::span<const std::string_view> case_names(Axis) { return AXIS; }
std::span<const std::string_view> case_names(Align) { return ALIGN; }
std::span<const std::string_view> case_names(Pin) { return PIN; }
std::span<const std::string_view> case_names(MaskMode) { return MASK_MODE; }
std::span<const std::string_view> case_names(BoolOp) { return BOOL_OP; }
// The caller does the indexing: Side::Bottom has the value 7, and element 7 of this span is
// "Bottom".
std::span<const std::string_view> case_names(Side) { return SIDE; }
std::span<const std::string_view> case_names(Route) { return ROUTE; }
std::span<const std::string_view> case_names(Avoid) { return AVOID; }
std::span<const std::string_view> case_names(Intent) { return INTENT; }

}  // namespace pelm::doc
