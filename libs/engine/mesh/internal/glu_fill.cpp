/*
 * Feeds flattened contours to the GLU tessellator and gathers the triangles its callbacks report.
 * The polygon's user data is a Sink, through which the vertex, combine and error callbacks share
 * one output and one status. The first status other than Done sticks and turns later vertices into
 * no-ops. Triangle corners are written unshared, so indices simply count up and merging equal
 * positions is left to the caller.
 */
#include "engine/mesh/internal/glu_fill.h"

#include <GL/glu.h>

#include <array>
#include <cmath>
#include <deque>

#include "engine/internal/narrow.h"

namespace pelm::engine::internal {
namespace {

// What the callbacks write to; owned by one call.
struct Sink {
  FillOut* out = nullptr;
  const std::function<bool()>* cancel = nullptr;
  uint32_t max_verts = 0;
  uint64_t count = 0;
  FillStatus status = FillStatus::Done;
  // A deque, because push_back leaves earlier elements where they are and the tessellator holds
  // pointers to them.
  std::deque<std::array<GLdouble, 3>> made;  // vertices made at crossings
};

void on_vertex(void* data, void* user) {
  auto& s = *static_cast<Sink*>(user);
  if (s.status != FillStatus::Done) return;  // the tessellator cannot be stopped; ignore the rest
  ++s.count;
  // The empty check comes first: calling an empty std::function would throw through the C library.
  if (s.count % 256 == 0 && *s.cancel && (*s.cancel)()) {
    s.status = FillStatus::Cancelled;
    return;
  }
  // Tested before the push, so `verts` stops at exactly max_verts and stays as long as `idx`.
  if (s.out->verts.size() >= s.max_verts) {
    s.status = FillStatus::TooManyVertices;
    return;
  }
  const auto* p = static_cast<const GLdouble*>(data);
  s.out->idx.push_back(uint32_t(s.out->verts.size()));
  s.out->verts.push_back({to_f32(p[0]), to_f32(p[1])});
}

void on_combine(GLdouble coords[3], void* /*data*/[4], GLfloat /*weight*/[4], void** result,
                void* user) {
  auto& s = *static_cast<Sink*>(user);
  s.made.push_back({coords[0], coords[1], 0});
  *result = s.made.back().data();
}

void on_error(GLenum /*err*/, void* user) {
  auto& s = *static_cast<Sink*>(user);
  // Keeps an earlier Cancelled or TooManyVertices from being reported as Failed.
  if (s.status == FillStatus::Done) s.status = FillStatus::Failed;
}

// Registering an edge-flag callback makes the tessellator emit separate triangles.
void on_edge_flag(GLboolean /*flag*/, void* /*user*/) {}
void on_begin(GLenum /*type*/, void* /*user*/) {}
void on_end(void* /*user*/) {}

template <class F>
_GLUfuncptr fn(F f) {
  // GLU takes one generic pointer type and calls it with the signature its enum implies, so each
  // callback's parameters must match the _DATA variant it is registered for.
  return reinterpret_cast<_GLUfuncptr>(f);
}

bool all_finite(const std::vector<Contour32>& contours) {
  for (const Contour32& c : contours)
    for (geom::TessPt p : c)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

}  // namespace

FillStatus glu_fill(const std::vector<Contour32>& contours, bool even_odd,
                    const std::function<bool()>& cancel, uint32_t max_verts, FillOut& out) {
  if (!all_finite(contours)) return FillStatus::Failed;
  Sink s{&out, &cancel, max_verts, 0, FillStatus::Done, {}};
  // Holds the coordinates until the polygon ends; a growing vector would move them under the
  // tessellator's pointers.
  std::deque<std::array<GLdouble, 3>> input;
  GLUtesselator* t = gluNewTess();
  if (t == nullptr) return FillStatus::Failed;
  gluTessProperty(t, GLU_TESS_WINDING_RULE,
                  even_odd ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO);
  // The input lies in the xy plane; a fixed normal spares GLU from deriving one from the points.
  gluTessNormal(t, 0, 0, 1);
  gluTessCallback(t, GLU_TESS_BEGIN_DATA, fn(&on_begin));
  gluTessCallback(t, GLU_TESS_VERTEX_DATA, fn(&on_vertex));
  gluTessCallback(t, GLU_TESS_COMBINE_DATA, fn(&on_combine));
  gluTessCallback(t, GLU_TESS_EDGE_FLAG_DATA, fn(&on_edge_flag));
  gluTessCallback(t, GLU_TESS_END_DATA, fn(&on_end));
  gluTessCallback(t, GLU_TESS_ERROR_DATA, fn(&on_error));
  gluTessBeginPolygon(t, &s);
  for (const Contour32& c : contours) {
    gluTessBeginContour(t);
    for (geom::TessPt p : c) {
      input.push_back({p.x, p.y, 0});
      gluTessVertex(t, input.back().data(), input.back().data());
    }
    gluTessEndContour(t);
  }
  gluTessEndPolygon(t);
  gluDeleteTess(t);
  // A corner count that is not a multiple of three means an incomplete triangle.
  if (s.status == FillStatus::Done && out.idx.size() % 3 != 0) s.status = FillStatus::Failed;
  return s.status;
}

}  // namespace pelm::engine::internal
