// How icon layers look and what an existing icon layer is: the look an icon layer is built with
// (`IconLook`), the description of an icon layer (`IconInfo`, `info_of`) and the paint helpers
// that building and swapping icons share.
//
//   doc::Paint half = with_alpha(solid_black, 0.5);     // opacity 0.5
//   std::optional<double> a = alpha_of(half);           // 0.5
//   std::optional<doc::Paint> c = colour_of(layer);     // the colour the icon is painted with
//   if (auto info = info_of(layer)) swap(info->icon, info->stroke);
#pragma once

#include <optional>

#include "doc/model/element.h"
#include "doc/model/paint.h"
#include "editor/icons/icon_ref.h"

namespace pelm::editor::icons {

// How an icon layer is to look.
struct IconLook {
  std::optional<double> stroke;  // stroke width for stroke styles
  doc::Paint paint;              // the colour the whole icon is painted with
  double width = 0;              // the layer's size
  double height = 0;
};

// What an existing icon layer is.
struct IconInfo {
  std::optional<double> stroke;  // the first stroke's width, when it is one uniform value
  IconRef icon;
  doc::Id id;
};

// A solid paint with its opacity scaled by `alpha` (clamped to 0..1, rounded to four decimals;
// an opacity of 1 is written as none, and an opacity token is dropped). Other paints come back
// unchanged.
//   with_alpha(solid with opacity 0.5, 0.5)  ->  opacity 0.25
doc::Paint with_alpha(const doc::Paint& paint, double alpha);

// A solid paint's effective strength: its colour's alpha / 255 times its opacity (a token colour
// without a resolved value counts as opaque). Nothing for other paints.
std::optional<double> alpha_of(const doc::Paint& paint);

// The colour an icon layer is painted with: its first stroke's paint, else its first fill's, else
// (for a vector) the first fully opaque solid region fill or the first region fill at all. A solid
// comes back without an opacity of its own.
std::optional<doc::Paint> colour_of(const doc::Element& element);

// The icon of a vector layer whose network carries a readable icon tag; nothing otherwise.
std::optional<IconInfo> info_of(const doc::Element& element);

}  // namespace pelm::editor::icons
