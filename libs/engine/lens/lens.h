// Lens maps: for glass and filter paints on shapes other than boxes and ellipses, a small
// texture over the element's box holding per texel the shape's coverage, how deep the texel
// lies inside the edge (element units) and the outward normal, as half floats. Also the cache
// key of a lens paint and the resolution a map is made at.
//
//   LensPaint lens{Glass::parse(args, log)};
//   double res = resolution(shape.rect, device_scale);
//   std::optional<LensMap> map = lens_map(shape, res);   // on a worker thread
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "geom/path/path.h"
#include "geom/stroke/style.h"
#include "engine/paint/filters.h"
#include "engine/paint/glass.h"

namespace pelm::engine {

// A glass or filter paint drawn through a lens.
struct LensPaint {
  std::variant<Glass, Filter> paint;

  // FNV-1a: glass: 1, its fields in stored order, tint last; filter: 2, kind, opacity, reach,
  // gaps, params.
  uint64_t key() const;

  friend bool operator==(const LensPaint&, const LensPaint&) = default;
};

// Box coordinates: x0, y0, x1, y1 in element units.
using LensRect = std::array<double, 4>;

enum class LensStrokePos : uint8_t { Center = 0, Inside = 1, Outside = 2 };

struct LensStroke {
  geom::StrokeSource source;
  geom::StrokeStyle style;
  double width = 1;
  LensStrokePos pos = LensStrokePos::Center;
};

// What a map is made from: a stroke, or else the fills (each path with its own fill rule).
struct LensShape {
  std::optional<LensStroke> stroke;
  std::vector<geom::Path> fills;
  LensRect rect{};
};

struct LensMap {
  std::vector<uint16_t> texels;  // 4 half floats per texel: coverage, depth, normal x, normal y
  std::array<double, 2> origin{};  // element-local top-left corner of texel (0, 0)
  double res = 1;                  // texels per element unit
  double max_depth = 0;            // element units
  uint32_t width = 0;
  uint32_t height = 0;
};

// The most texels a map is given; every resolution `resolution` chooses stays below it.
inline constexpr uint64_t MAX_LENS_TEXELS = uint64_t{1} << 22;
// The longest side of a map, border included.
inline constexpr uint32_t MAX_LENS_SIDE = 4098;

// Texels per element unit for a map used at `scale` device pixels per element unit: a power of
// two at least twice the device density (1/64 … 256), capped so that the map fits.
double resolution(const LensRect& rect, double scale);
// The texel count of a map of `rect` at `res`.
uint64_t texels(const LensRect& rect, double res);
// The map; none when `res` is not positive and finite, the map would pass MAX_LENS_TEXELS, a
// stroke has no outline, or memory runs out.
std::optional<LensMap> lens_map(const LensShape& shape, double res);

}  // namespace pelm::engine
