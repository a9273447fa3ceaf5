// How a path shape becomes a mesh: fills straight through the fill builder; inside and outside
// strokes as the fill of the stroke outline cut to (or cut away from) the path's own fill;
// centred strokes through the stroke builder, caps planned and dashes applied first.
#include <algorithm>
#include <cmath>
#include <optional>

#include "doc/model/paint.h"
#include "engine/internal/narrow.h"
#include "engine/paths/path_shape.h"
#include "geom/boolean/operand.h"
#include "geom/stroke/cap_plan.h"
#include "geom/stroke/outline.h"
#include "geom/stroke/raster_bridge.h"

namespace pelm::engine {
namespace {

std::expected<Mesh, TessFailure> answer(std::optional<Mesh> m) {
  if (!m) return std::unexpected(TessFailure::Cancelled);
  return std::move(*m);
}

// A fresh empty mesh: the fill of no paths.
Mesh empty_mesh() { return *fill_mesh({}, never(), 0); }

std::expected<Mesh, TessFailure> ring_stroke(const StrokeRecipe& s, const CancelCheck& cancel,
                                             double t) {
  const float res = internal::to_f32(std::min(1 / std::max(t, 1e-6), 10000.0)) * 0.25f;
  std::optional<raster::Path> outline =
      geom::stroke_outline(geom::StrokeSource{s.path, s.caps}, s.style, s.width, res);
  if (!outline) return empty_mesh();
  std::vector<geom::Operand> kids;
  kids.push_back(geom::Operand::paths({geom::from_raster_path(*outline, false)}));
  kids.push_back(geom::Operand::paths({s.path}));
  geom::Operand tree = geom::Operand::op(
      s.pos == 1 ? doc::BoolOp::Intersect : doc::BoolOp::Subtract, std::move(kids));
  std::function<bool()> stop = [&] { return cancel && cancel(); };
  std::optional<geom::Shapes> area = geom::evaluate_until(tree, stop, t);
  if (!area) return std::unexpected(TessFailure::Cancelled);
  geom::Path ring = geom::to_path(*area);
  return answer(fill_mesh(std::span(&ring, 1), cancel, t));
}

int cap_kind(geom::Cap c) {
  switch (c) {
    case geom::Cap::Round:
      return CAP_ROUND;
    case geom::Cap::Square:
      return CAP_SQUARE;
    default:
      return CAP_BUTT;
  }
}

doc::StrokeJoin doc_join(geom::Join j) {
  switch (j) {
    case geom::Join::Miter:
      return doc::StrokeJoin::Miter;
    case geom::Join::Bevel:
      return doc::StrokeJoin::Bevel;
    default:
      return doc::StrokeJoin::Round;
  }
}

// The plan's path cut into its dashes; undashed when the rasteriser cannot take the path.
geom::Path dashed(const geom::Path& path, const std::vector<double>& dash, double width) {
  std::optional<raster::Path> rp = geom::to_raster_path(path);
  if (!rp) return path;
  const float res = std::clamp(internal::to_f32(8 / std::max(width, 0.001)), 0.01f, 10000.0f);
  std::optional<raster::Path> out = geom::dash_path(*rp, dash, res);
  if (!out) return geom::Path{};
  return geom::from_raster_path(*out, false);
}

std::expected<Mesh, TessFailure> centred_stroke(const StrokeRecipe& s, const CancelCheck& cancel,
                                                double t) {
  geom::CapPlan plan = geom::plan_caps(geom::StrokeSource{s.path, s.caps}, s.style, s.width);
  geom::Path stroked = s.style.dash ? dashed(plan.path, *s.style.dash, s.width) : plan.path;
  return answer(stroke_mesh(stroked, plan.shapes, cap_kind(plan.line_cap), doc_join(s.style.join),
                            cancel, s.width, internal::to_f32(s.style.miter), t));
}

}  // namespace

std::expected<Mesh, TessFailure> PathShape::tessellate(const CancelCheck& cancel) const {
  const double t = tolerance_;
  if (const auto* fill = std::get_if<FillRecipe>(&recipe_))
    return answer(fill_mesh(fill->paths, cancel, t));
  const auto& s = std::get<StrokeRecipe>(recipe_);
  if (s.pos == 1 || s.pos == 2) return ring_stroke(s, cancel, t);
  return centred_stroke(s, cancel, t);
}

}  // namespace pelm::engine
