// What the engine draws for one element: for box-like elements (frames, rectangles, ellipses)
// the analytic primitives of its fills and strokes; for text and path elements their text look
// or path look. A look also carries what layer planning reads: size, fitted corner radii,
// opacity, blend, flags, outer effects, how far beyond its box the element reads the backdrop,
// and how many paint layers it has.
//
//   Log log;
//   Look look = build_look(payload, LookClass::Box, /*shape_arg=*/0, log);
//   for (const Prim& p : look.prims) draw(p, look);
//   RBox grown = offset_box(look.radii, /*sharp=*/false, look.w, look.h, 2);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "doc/model/paint.h"
#include "engine/effects/effects.h"
#include "engine/paint/filters.h"
#include "engine/paint/glass.h"
#include "engine/paint/gradients.h"
#include "engine/text/text_look.h"

namespace pelm::doc::delta {
struct ElementPayload;
}

namespace pelm::engine {

class Log;
struct PathLook;

// How an element is drawn, chosen from its kind when it is upserted.
enum class LookClass : uint8_t { Box, Path, Text, Skipped, Mask, Boolean, Directive };

// Primitive kinds.
inline constexpr uint32_t PRIM_PLAIN = 0;  // flat colour or image
inline constexpr uint32_t PRIM_INNER = 1;
inline constexpr uint32_t PRIM_BLUR = 2;
inline constexpr uint32_t PRIM_TABLE = 3;  // gradient or shader table
inline constexpr uint32_t PRIM_GLASS = 4;
inline constexpr uint32_t PRIM_FILTER = 5;
// Primitive shapes.
inline constexpr uint32_t SHAPE_BOX = 0;
inline constexpr uint32_t SHAPE_RING = 1;
inline constexpr uint32_t SHAPE_ELLIPSE = 2;
inline constexpr uint32_t SHAPE_IMAGE_BOX = 3;
inline constexpr uint32_t SHAPE_IMAGE_ELLIPSE = 259;
// The inner band offset of a filled ellipse: everything inside the edge.
inline constexpr float FILLED_BAND = -3.0e38f;

// Corner radii: top-left, top-right, bottom-right, bottom-left.
using Corners = std::array<double, 4>;

// One analytic primitive, in element space.
struct Prim {
  uint32_t kind = PRIM_PLAIN;
  uint32_t index = 0;  // into inners, gradients, glass or filters for kinds 1, 3, 4 and 5
  double sigma = 0;    // kind 2
  std::array<float, 2> size{};
  std::array<float, 4> outer{};  // x, y, w, h
  std::array<float, 4> outer_radii{};
  std::array<float, 4> inner{};
  std::array<float, 4> inner_radii{};
  std::array<float, 2> band{};
  std::array<float, 4> color{1, 1, 1, 1};
  std::array<double, 4> bounds{};  // x0, y0, x1, y1
  uint32_t shape = SHAPE_BOX;
  int32_t image = -1;
};

struct ImageUse {
  doc::ImageFill fill;
  uint64_t key = 0;  // FNV-1a of the source path
  double opacity = 1;
};

struct InnerUse {
  Inner inner;
  bool glow = false;
};

// Held while a worker builds an element's paths; the job is cancelled once nobody holds it.
struct PathsToken {};

struct Look {
  bool sized = false;
  double w = 0;
  double h = 0;
  std::vector<Prim> prims;
  std::vector<ImageUse> images;
  std::vector<InnerUse> inners;
  std::vector<std::shared_ptr<const Gradient>> gradients;
  std::vector<Glass> glass;
  std::vector<Filter> filters;
  Corners radii{};
  double opacity = 1;
  std::optional<TextLook> text;
  uint64_t version = 0;
  uint64_t look_key = 0;
  std::shared_ptr<const PathLook> path_look;
  std::shared_ptr<PathsToken> paths_token;
  std::shared_ptr<const LookFx> effects;
  double reach = 0;
  uint32_t layers = 0;
  uint32_t blend = 0;
  LookClass klass = LookClass::Box;  // "class" is a keyword
  uint8_t shape_arg = 0;
  bool hidden = false;
  bool clip = false;
  bool isolate = false;
  bool text_pending = false;
  bool paths_pending = false;
  bool connector = false;
  bool has_effects = false;
  bool backdrop = false;

  // Appends `prim` painted with `fill`: a flat colour goes into its colour, a gradient or shader
  // table into `gradients` (the primitive then refers to it); other fills add nothing.
  void push_painted(Prim prim, const Fill& fill);
};

// A rounded box: origin, size and corner radii.
struct RBox {
  double x = 0, y = 0, w = 0, h = 0;
  Corners radii{};
  friend bool operator==(const RBox&, const RBox&) = default;
};

// The look of a payload of class `klass`, without text, paths, version or key (the scene fills
// those in). A Directive gets only its size, radii and opacity; only the Box class gets
// primitives.
Look build_look(const doc::delta::ElementPayload& payload, LookClass klass, uint8_t shape_arg,
                Log& log);

// Radii clamped to ≥ 0 and scaled down together until adjacent corners fit each side.
Corners fit_corners(Corners r, double w, double h);

// The primitive of one stroke layer painted with `fill` on a box (element radii `radii`) or an
// ellipse; none when the stroke has no width or the shape cannot carry it.
std::optional<Prim> stroke_prim(bool ellipse, const Corners& radii, const doc::StrokeLayer& layer,
                                const Fill& fill, double w, double h, Log& log);

// The rounded box (0, 0, w, h) grown by d on every side (shrunk for d < 0); all zeros when it
// turns inside out. Square corners stay square when shrinking, or when `sharp` (a miter join).
RBox offset_box(const Corners& radii, bool sharp, double w, double h, double d);

}  // namespace pelm::engine
