/*
 * Runs contours through the GLU tessellator and measures the resulting triangles or turns them
 * into a path. glu_triangles registers the callbacks and feeds in the points, and the callbacks
 * write to a Collect passed along as user data. The result is a flat list of points that
 * triangles_area and triangles_path read three at a time.
 */
#include "geom/testing/glu_oracle.h"

#include <GL/glu.h>

#include <cmath>
#include <deque>

namespace pelm::geom::testing {

namespace {

struct Collect {
  // A deque, because push_back leaves existing elements in place: GLU holds pointers to these
  // vertices and passes them to on_vertex_data later.
  std::deque<std::array<GLdouble, 3>> extra;  // vertices the tessellator makes at crossings
  std::vector<Pt> tris;
};

void on_vertex_data(void* v, void* user) {
  const auto* p = static_cast<const GLdouble*>(v);
  static_cast<Collect*>(user)->tris.push_back({p[0], p[1]});
}

void on_combine(GLdouble coords[3], void* /*data*/[4], GLfloat /*w*/[4], void** out, void* user) {
  auto& extra = static_cast<Collect*>(user)->extra;
  extra.push_back({coords[0], coords[1], 0});
  *out = extra.back().data();
}

// Registering an edge-flag callback makes the tessellator emit plain triangles.
void on_edge_flag(GLboolean /*flag*/, void* /*user*/) {}
void on_begin(GLenum /*type*/, void* /*user*/) {}
void on_end(void* /*user*/) {}

template <class F>
_GLUfuncptr fn(F f) {
  return reinterpret_cast<_GLUfuncptr>(f);
}

}  // namespace

std::vector<Pt> glu_triangles(const std::vector<const Contour*>& contours, int rule) {
  Collect c;
  std::deque<std::array<GLdouble, 3>> input;
  GLUtesselator* t = gluNewTess();
  gluTessProperty(t, GLU_TESS_WINDING_RULE, rule);
  // A given normal stops GLU from deriving one from the points, which would leave the sign of the
  // winding open.
  gluTessNormal(t, 0, 0, 1);
  gluTessCallback(t, GLU_TESS_BEGIN_DATA, fn(&on_begin));
  gluTessCallback(t, GLU_TESS_VERTEX_DATA, fn(&on_vertex_data));
  gluTessCallback(t, GLU_TESS_COMBINE_DATA, fn(&on_combine));
  gluTessCallback(t, GLU_TESS_EDGE_FLAG_DATA, fn(&on_edge_flag));
  gluTessCallback(t, GLU_TESS_END_DATA, fn(&on_end));
  gluTessBeginPolygon(t, &c);
  for (const Contour* k : contours) {
    gluTessBeginContour(t);
    for (Pt p : *k) {
      input.push_back({p.x, p.y, 0});
      // The second pointer is what on_vertex_data receives. Both must stay valid until
      // gluTessEndPolygon, hence the deque for input.
      gluTessVertex(t, input.back().data(), input.back().data());
    }
    gluTessEndContour(t);
  }
  gluTessEndPolygon(t);
  gluDeleteTess(t);
  // Drops an incomplete last triangle: 7 points become 7 / 3 * 3 = 6.
  c.tris.resize(c.tris.size() / 3 * 3);
  return std::move(c.tris);
}

double triangles_area(const std::vector<Pt>& tris) {
  double a = 0;
  for (size_t i = 0; i + 2 < tris.size(); i += 3) {
    const Pt u = tris[i + 1] - tris[i];
    const Pt v = tris[i + 2] - tris[i];
    a += std::abs(u.x * v.y - u.y * v.x) * 0.5;
  }
  return a;
}

Path triangles_path(const std::vector<Pt>& tris) {
  Path p;
  for (size_t i = 0; i + 2 < tris.size(); i += 3) {
    Pt a = tris[i], b = tris[i + 1], c = tris[i + 2];
    const Pt u = b - a, v = c - a;
    // The corners (0,0), (0,1), (1,0) give a cross product of -1, so the last two swap.
    if (u.x * v.y - u.y * v.x < 0) std::swap(b, c);
    p.move_to(a.x, a.y);
    p.line_to(b.x, b.y);
    p.line_to(c.x, c.y);
    p.close();
  }
  return p;
}

}  // namespace pelm::geom::testing
