// Small element records: corner radii, the element switches, ellipse arcs, design-system
// bindings, mask and boolean modes, and row properties kept verbatim.
//
//   CornerRadius rd{.radii = Radii::Uniform{Bound<double>{8, std::nullopt}}};
//   Flags f{.clip = true};
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/paint.h"
#include "doc/model/record.h"

namespace pelm::doc {

struct RadiiCases {
  struct Uniform {
    Bound<double> radius;
    static constexpr std::string_view NAME = "Uniform";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(radius); }
  };
  // Top-left, top-right, bottom-right, bottom-left.
  struct PerCorner {
    std::array<Bound<double>, 4> corners;
    static constexpr bool OUT_OF_LINE = true;  // most radii are uniform
    static constexpr std::string_view NAME = "PerCorner";
    static constexpr std::array<std::string_view, 1> FIELDS{""};
    auto fields() const { return std::tie(corners); }
  };
};
struct Radii : RadiiCases, Tagged<RadiiCases::Uniform, RadiiCases::PerCorner> {
  using Tagged::Tagged;
};

struct CornerRadius {
  Radii radii;
  std::optional<double> smooth;  // corner smoothing, 0 to 1

  static constexpr std::string_view NAME = "CornerRadius";
  static constexpr std::array<std::string_view, 2> FIELDS{"radii", "smooth"};
  auto fields() const { return std::tie(radii, smooth); }
};

// The six switches of an element (on a row, or turned off by an authoring row's "no-" words).
struct Flags {
  bool clip = false;
  bool isolate = false;
  bool hidden = false;
  bool constrain = false;
  bool abs = false;
  bool locked = false;

  static constexpr std::string_view NAME = "Flags";
  static constexpr std::array<std::string_view, 6> FIELDS{"clip", "isolate", "hidden", "constrain", "abs", "locked"};
  auto fields() const { return std::tie(clip, isolate, hidden, constrain, abs, locked); }
};

// An ellipse's arc: start angle in degrees (0 at three o'clock, 90 at the top) and the sweep as a
// percentage of a full turn, clockwise.
struct Arc {
  double start = 0;
  double sweep = 0;

  static constexpr std::string_view NAME = "Arc";
  static constexpr std::array<std::string_view, 2> FIELDS{"start", "sweep"};
  auto fields() const { return std::tie(start, sweep); }
};

// The design-system brand and modes an element chooses for its subtree. An empty (or blank) brand
// keeps the surrounding brand; each mode is an (axis, value) pair.
struct DsBinding {
  std::string brand;
  std::vector<std::pair<std::string, std::string>> modes;

  static constexpr std::string_view NAME = "DsBinding";
  static constexpr std::array<std::string_view, 2> FIELDS{"brand", "modes"};
  auto fields() const { return std::tie(brand, modes); }
};

// Absent on a mask element means a vector mask.
enum class MaskMode : uint8_t { Alpha, Luminance };
std::span<const std::string_view> case_names(MaskMode);

enum class BoolOp : uint8_t { Union, Subtract, Intersect, Exclude };
std::span<const std::string_view> case_names(BoolOp);

// A row property the format does not define, held verbatim so that it prints back unchanged.
struct RawProp {
  std::string text;

  static constexpr std::string_view NAME = "RawProp";
  static constexpr std::array<std::string_view, 1> FIELDS{"text"};
  auto fields() const { return std::tie(text); }
};

}  // namespace pelm::doc
