// What a stroke is drawn along and how: `StrokeSource` (the path and the caps of each stroked
// subpath, as element outlines produce it) and `StrokeStyle` (dash, width, miter, caps,
// position, join and dash cap, resolved from a stroke layer).
//
//   using namespace pelm::geom;
//   doc::StrokeLayer layer{.join = doc::StrokeJoin::Bevel, .extra = {{"cap(arrow, none)"}}};
//   StrokeStyle style = StrokeStyle::of(layer, 2.0);
//   // style.caps == {Cap::Arrow, Cap::None}, style.miter == 4, style.join == Join::Bevel
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "doc/model/paint.h"
#include "geom/path/path.h"
#include "geom/stroke/cap.h"

namespace pelm::geom {

enum class Join : uint8_t { Miter, Round, Bevel };

// The path strokes follow, with the caps of each stroked subpath or chain in order.
struct StrokeSource {
  Path path;
  std::vector<CapPair> caps;

  friend bool operator==(const StrokeSource&, const StrokeSource&) = default;
};

inline constexpr double DEFAULT_MITER = 4.0;

struct StrokeStyle {
  // Dash intervals, each at least 0; absent when the layer has none or an empty list.
  std::optional<std::vector<double>> dash;
  double width = 1;
  // The layer's miter limit when it is finite and at least 1, else 4.
  double miter = DEFAULT_MITER;
  // From the layer's first "cap(start, end)" argument; absent without one.
  std::optional<CapPair> caps;
  doc::StrokePos pos = doc::StrokePos::Center;
  Join join = Join::Round;
  std::optional<Cap> dashcap;

  // The style of `layer` at the resolved `width`.
  //   "cap(arrow)" -> (Arrow, Arrow); "cap( arrow , none )" -> (Arrow, None);
  //   "cap()" -> (Round, Round); "cap(" and "cap(arrow" are not cap arguments.
  static StrokeStyle of(const doc::StrokeLayer& layer, double width);

  friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

}  // namespace pelm::geom
