// The stop-name tables of scales: the role names of each scale kind, the stops of colour scales,
// the families whose stops are generated from a number seed, canonical numeric stop names, and
// the per-mode transform program a scale gets when its source names none.
//
//   role_names(ScaleKind::Looseness);       // none, tight, snug, normal, relaxed, loose
//   family_stop_value("radius", "lg", 4);   // 16: seed 4 times the factor 4
//   canonical_index("050");                 // nothing: only canonical decimal texts count
//   default_program(ScaleKind::Tshirt, false);  // [density.compact: shift(-1),
//                                               //  accessibility.large-text: shift(1)]
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/ds/mode_key.h"
#include "doc/ds/model.h"

namespace pelm::doc::ds {

// The role names of a scale kind, role i naming the stop of index i; empty for `Plain`.
std::span<const std::string_view> role_names(ScaleKind kind);

// The stop a token list suggests for a scale of this kind: mid, md, normal, or 500 (`Plain`).
std::string_view default_stop(ScaleKind kind);

// The stops the nine roles of a colour scale fall on, in role order (no 400 and no 950).
inline constexpr std::array<std::string_view, 9> COLOR_ROLE_STOPS{"50",  "100", "200", "300", "500",
                                                                  "600", "700", "800", "900"};
// The stops a colour seed generates: the stops of its ramp.
inline constexpr std::array<std::string_view, 11> COLOR_STOPS{
    "50", "100", "200", "300", "400", "500", "600", "700", "800", "900", "950"};

// The families whose stops are generated from a number seed of the same name, in the order they
// are tried.
inline constexpr std::array<std::string_view, 5> STOP_FAMILIES{"spacing", "radius", "font.size",
                                                               "opacity", "stroke.width"};

// The value of one generated stop of a family for the seed number: a fixed value (spacing.none,
// radius.full, the opacity stops, stroke.width.0) or the seed times the stop's factor. Nothing
// when the family has no such stop.
//   family_stop_value("spacing", "4", 4)    // 16
//   family_stop_value("spacing", "04", 4)   // nothing
std::optional<double> family_stop_value(std::string_view family, std::string_view stop,
                                        double seed);

// The stop names of a family in table order; empty for a text that is no family.
std::vector<std::string> family_stop_names(std::string_view family);

// A text read as an unsigned decimal number, only when written canonically: digits with no
// leading zero (0 alone is canonical), no sign, no overflow.
//   canonical_index("7")  // 7;  "07", "+7", "7.0", "-7", "" give nothing
std::optional<uint64_t> canonical_index(std::string_view text);

// The transforms of a scale whose source names none, by kind and whether its seed is a colour.
using Program = std::vector<std::pair<ModeKey, Transform>>;
Program default_program(ScaleKind kind, bool color_seed);

}  // namespace pelm::doc::ds
