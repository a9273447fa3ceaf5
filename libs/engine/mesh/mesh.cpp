/*
 * Turns vector paths into triangle meshes for the path shader. A fill is flattened, checked for
 * crossings and tessellated; equal positions are then merged, boundary edges found, and inward
 * extrusions with their fold depths stored before fringe quads are added. A stroke takes its
 * triangles from the stroker, gets a mode per triangle from the corners' positions and sides, and
 * has the fill of its cap shapes appended. Cancellation gives nullopt, while failures and exceeded
 * limits give up geometry but keep the mesh id.
 */
#include "engine/mesh/mesh.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "engine/internal/narrow.h"
#include "engine/mesh/internal/contours.h"
#include "engine/mesh/internal/crossings.h"
#include "engine/mesh/internal/flat_map.h"
#include "engine/mesh/internal/glu_fill.h"
#include "engine/mesh/internal/stroker.h"
#include "doc/model/paint.h"
#include "geom/boolean/operand.h"
#include "geom/path/path.h"

namespace pelm::engine {

// Starts at 1, so the default id 0 of a Mesh is not handed out at the start.
std::atomic<uint64_t> NEXT_MESH{1};

namespace {

using internal::FillOut;
using internal::FillStatus;

struct V2 {
  float x, y;
};
V2 sub(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
float cross(V2 a, V2 b) { return a.x * b.y - a.y * b.x; }
V2 pos_of(const MeshVert& v) { return {v.pos[0], v.pos[1]}; }
V2 ext_of(const MeshVert& v) { return {v.ext[0], v.ext[1]}; }
// Worked in f64, where the squares of f32 values neither overflow nor underflow.
float length(V2 v) { return float(std::sqrt(double(v.x) * v.x + double(v.y) * v.y)); }

// Relaxed order is enough: ids need to be distinct, and no other memory is published through the
// counter.
uint64_t new_id() { return NEXT_MESH.fetch_add(1, std::memory_order_relaxed); }

// The smaller index goes in the high half, so both directions of an edge share a key: (5, 2) and
// (2, 5) both give 2 << 32 | 5.
uint64_t pair_key(uint32_t a, uint32_t b) {
  return (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
}

// Step 3 and 4: one vertex per distinct position, degenerate triangles dropped.
void dedupe(const FillOut& raw, Mesh& m, std::vector<std::array<uint32_t, 3>>& kept) {
  // Vertices arrive three per triangle, each position about six times.
  internal::FlatMap seen(raw.verts.size() / 4 + 16);
  // Maps each raw vertex to its merged one, so that the triangles can be re-indexed below.
  std::vector<uint32_t> remap(raw.verts.size());
  m.verts.reserve(raw.verts.size() / 4 + 16);
  for (size_t i = 0; i < raw.verts.size(); ++i) {
    geom::TessPt p = raw.verts[i];
    // Positions match by their exact bits; close neighbours are not snapped together.
    uint64_t key = (uint64_t(std::bit_cast<uint32_t>(p.x)) << 32) | std::bit_cast<uint32_t>(p.y);
    // The candidate index is the vertex count before the push, which is where a fresh vertex then
    // lands.
    auto [index, fresh] = seen.try_emplace(key, uint32_t(m.verts.size()));
    if (fresh) m.verts.push_back(MeshVert{{p.x, p.y}, {0, 0}, 0, 0});
    remap[i] = index;
  }
  kept.reserve(raw.idx.size() / 3);
  for (size_t t = 0; t + 2 < raw.idx.size(); t += 3) {
    std::array<uint32_t, 3> k{remap[raw.idx[t]], remap[raw.idx[t + 1]], remap[raw.idx[t + 2]]};
    // Corners that merged into one vertex leave no triangle; these are counted, unlike the
    // zero-area ones below.
    if (k[0] == k[1] || k[1] == k[2] || k[0] == k[2]) {
      ++m.bad_tris;
      continue;
    }
    V2 p0 = pos_of(m.verts[k[0]]), p1 = pos_of(m.verts[k[1]]), p2 = pos_of(m.verts[k[2]]);
    // Twice the signed area. Zero means collinear corners, and a non-finite value means the f32
    // product overflowed; neither is kept.
    float a2 = cross(sub(p1, p0), sub(p2, p0));
    if (a2 == 0 || !std::isfinite(a2)) continue;
    kept.push_back(k);
  }
}

// Gathers the boundary normals that meet at one vertex: their combined offset and how many have
// arrived.
struct Acc {
  V2 v{0, 0};
  uint32_t n = 0;
};

// One normal is kept as it is. Two give the miter vector (n1 + n2) / (1 + n1·n2), which advances
// by 1 along both normals: (1, 0) and (0, 1) give (1, 1). Nearly opposite normals would divide by
// almost zero and give (0, 0). From the third normal on, no single offset is used, so the vertex
// stays put.
void accumulate(Acc& acc, V2 n) {
  if (acc.n == 0) {
    acc.v = n;
  } else if (acc.n == 1) {
    float d = 1 + n.x * acc.v.x + n.y * acc.v.y;
    acc.v = d > 1e-6f ? V2{(n.x + acc.v.x) / d, (n.y + acc.v.y) / d} : V2{0, 0};
  } else {
    acc.v = {0, 0};
  }
  ++acc.n;
}

// Steps 5 to 7: boundary edges, their inward normals and each vertex's extrusion.
std::vector<std::array<uint32_t, 2>> extrude(Mesh& m,
                                             const std::vector<std::array<uint32_t, 3>>& kept) {
  // Each edge is shared by at most a few triangles: about 1.5 distinct edges per triangle.
  internal::FlatMap uses(kept.size() * 2 + 16);
  // Counts the triangles on each edge. This pass must finish before the next one, since an edge is
  // a boundary only if its final count is 1.
  for (const auto& t : kept)
    for (int k = 0; k < 3; ++k) ++uses.try_emplace(pair_key(t[(k + 1) % 3], t[(k + 2) % 3]), 0).first;
  std::vector<Acc> acc(m.verts.size());
  std::vector<std::array<uint32_t, 2>> boundary;
  for (const auto& t : kept)
    for (int k = 0; k < 3; ++k) {
      // The edge opposite corner k, which leaves t[k] to tell which side is the inside.
      uint32_t a = t[(k + 1) % 3], b = t[(k + 2) % 3];
      if (*uses.find(pair_key(a, b)) != 1) continue;
      V2 pa = pos_of(m.verts[a]), ab = sub(pos_of(m.verts[b]), pa);
      float len = length(ab);
      if (!(len > 0)) continue;
      V2 d{ab.x / len, ab.y / len};
      V2 c = sub(pos_of(m.verts[t[k]]), pa);
      // Picks the perpendicular facing the third corner. With a = (0, 0), b = (1, 0) and the
      // corner at (0, 1), the test gives -1 and the normal is (0, 1), into the triangle.
      V2 n = c.x * d.y - c.y * d.x >= 0 ? V2{d.y, -d.x} : V2{-d.y, d.x};
      accumulate(acc[a], n);
      accumulate(acc[b], n);
      boundary.push_back({a, b});
    }
  for (size_t i = 0; i < m.verts.size(); ++i) {
    V2 e = acc[i].v;
    float len = length(e);
    // Interior vertices and those whose normals cancelled keep a zero extrusion, by which
    // finish_fill knows to give them no depth.
    if (acc[i].n == 0 || len == 0) continue;
    // Sharp corners have long miters; the length is cut to 4 and the direction kept, so (6, 8)
    // becomes (2.4, 3.2).
    if (len > 4) e = {e.x * 4 / len, e.y * 4 / len};
    m.verts[i].ext[0] = e.x;
    m.verts[i].ext[1] = e.y;
  }
  return boundary;
}

struct D2 {
  double x, y;
};
D2 dsub(V2 a, V2 b) { return {double(a.x) - b.x, double(a.y) - b.y}; }
double dcross(D2 a, D2 b) { return a.x * b.y - a.y * b.x; }

// The extrusion depth at which a triangle moved along its corners' extrusions first folds.
// Worked in f64: inward miter vectors send a triangle's corners to its incentre together, a
// double root whose f32 discriminant loses half the digits or turns negative (never folds).
float fold_depth(const MeshVert& v0, const MeshVert& v1, const MeshVert& v2) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  V2 p0 = pos_of(v0), p1 = pos_of(v1), p2 = pos_of(v2);
  V2 e0 = ext_of(v0), e1 = ext_of(v1), e2 = ext_of(v2);
  double A = dcross(dsub(p1, p0), dsub(p2, p0));
  double B = dcross(dsub(p1, p0), dsub(e2, e0)) + dcross(dsub(e1, e0), dsub(p2, p0));
  double C = dcross(dsub(e1, e0), dsub(e2, e0));
  double t = INF;
  // A C that is tiny beside A and B is treated as zero, as dividing by 2C would magnify rounding.
  // The 1e-30 floor keeps C = 0 out of this branch even when A and B are zero too.
  if (std::fabs(C) >= 1e-12 * std::max(std::fabs(A) + std::fabs(B), 1e-30)) {
    double disc = B * B - 4 * A * C;
    if (disc < 0 && disc > -1e-9 * B * B) disc = 0;  // a double root within rounding
    // No real root: the area does not reach zero at any depth.
    if (disc < 0) return INFINITY;
    double r = std::sqrt(disc);
    double t1 = (-B - r) / (2 * C), t2 = (-B + r) / (2 * C);
    // Either root may be the smaller, depending on the sign of C, so both are tested; negative
    // ones lie in the outward direction.
    if (t1 > 0) t = t1;
    if (t2 > 0) t = std::min(t, t2);
  } else if (B != 0 && -A / B > 0) {
    t = -A / B;
  }
  return internal::to_f32(t);
}

// Steps 8 to 11: fold depths, interior triangles and the fringe quads.
void finish_fill(Mesh& m, const std::vector<std::array<uint32_t, 3>>& kept,
                 const std::vector<std::array<uint32_t, 2>>& boundary) {
  std::vector<float> depth(m.verts.size(), std::numeric_limits<float>::infinity());
  for (const auto& t : kept) {
    // A vertex takes the smallest depth among its triangles, so that none of them folds first.
    // Fold depths of 5 and 10 store 4, after the 0.8 share.
    float d = ROOM_SHARE * fold_depth(m.verts[t[0]], m.verts[t[1]], m.verts[t[2]]);
    for (uint32_t i : t) depth[i] = std::min(depth[i], d);
  }
  // Runs before the outer copies are made, because they take over `hw` from their originals.
  // Vertices that do not move keep 0.
  for (size_t i = 0; i < m.verts.size(); ++i)
    if (m.verts[i].ext[0] != 0 || m.verts[i].ext[1] != 0)
      m.verts[i].hw = std::isfinite(depth[i]) ? depth[i] : NEVER_FOLDS;
  m.tris.reserve(kept.size() + 2 * boundary.size());
  for (const auto& t : kept) m.tris.push_back(MeshTri{{t[0], t[1], t[2]}, 0});
  constexpr uint32_t NONE = std::numeric_limits<uint32_t>::max();
  // Outer copy of each original vertex, or NONE until a boundary edge asks for it; neighbouring
  // edges thus share one copy.
  std::vector<uint32_t> rail(m.verts.size(), NONE);
  auto outer = [&](uint32_t v) {
    if (rail[v] == NONE) {
      rail[v] = uint32_t(m.verts.size());
      // Copied by value first, since push_back may move the storage that a reference would point
      // into. The copy differs from its original only in `a`, 1 against 0.
      MeshVert c = m.verts[v];
      c.a = 1;
      m.verts.push_back(c);
    }
    return rail[v];
  };
  for (auto [a, b] : boundary) {
    uint32_t a2 = outer(a), b2 = outer(b);
    // The quad a, b, b2, a2 has no area in the mesh itself, as a2 and b2 sit on a and b; it opens
    // once the shader moves the rails apart.
    m.tris.push_back(MeshTri{{a, b, b2}, MODE_FRINGE << 4});
    m.tris.push_back(MeshTri{{a, b2, a2}, MODE_FRINGE << 4});
  }
}

// The path to tessellate: a single path as it is, several as the outline of their union.
std::optional<geom::Path> fill_outline(std::span<const geom::Path> paths, const CancelCheck& cancel,
                                       double tolerance) {
  // No union is needed here, and the path keeps its own even_odd rule.
  if (paths.size() == 1) return paths[0];
  geom::OperandCases::Paths leaf;
  leaf.paths.assign(paths.begin(), paths.end());
  geom::Operand tree(std::move(leaf));
  // The wrapper lets an empty `cancel` mean "do not stop"; calling it directly would throw.
  std::function<bool()> stop = [&] { return cancel && cancel(); };
  std::optional<geom::Shapes> area = geom::evaluate_until(tree, stop, tolerance);
  if (!area) return std::nullopt;
  geom::Path out = geom::to_path(*area);
  // The inputs' own rules were settled by the union, so its outline is filled as nonzero.
  out.even_odd = false;
  return out;
}

// Step 2 of a stroke: each triangle's mode from its corners. All on one path point: a round
// fan when they share a side, else a join with the minority side's corners flagged.
void classify_stroke(const internal::StrokeOut& raw, Mesh& m) {
  m.tris.reserve(raw.idx.size() / 3);
  for (size_t t = 0; t + 2 < raw.idx.size(); t += 3) {
    // Starts as a band, which stands unless the three corners share one path point.
    MeshTri tri{{raw.idx[t], raw.idx[t + 1], raw.idx[t + 2]}, MODE_BAND << 4};
    const MeshVert& v0 = raw.verts[tri.idx[0]];
    auto same_pos = [&](uint32_t i) {
      return raw.verts[i].pos[0] == v0.pos[0] && raw.verts[i].pos[1] == v0.pos[1];
    };
    // Counted but still emitted, so the triangles stay one to one with the stroker's, unlike in a
    // fill.
    if (tri.idx[0] == tri.idx[1] || tri.idx[1] == tri.idx[2] || tri.idx[0] == tri.idx[2])
      ++m.bad_tris;
    if (same_pos(tri.idx[1]) && same_pos(tri.idx[2])) {
      int positive = 0;
      for (uint32_t i : tri.idx) positive += raw.verts[i].a > 0;
      if (positive == 0 || positive == 3) {
        tri.flags = MODE_ROUND << 4;
      } else {
        // The lone side is the one held by a single corner. Sides 1, 1, -1 give positive = 2 and a
        // minority of -1, which sets bit 2: flags = 4 << 4 | 4 = 68.
        float minority = positive == 1 ? 1.0f : -1.0f;
        uint32_t bits = 0;
        for (uint32_t k = 0; k < 3; ++k) bits |= uint32_t(raw.verts[tri.idx[k]].a == minority) << k;
        tri.flags = (MODE_JOIN << 4) | bits;
      }
    }
    m.tris.push_back(tri);
  }
  // Vertices are taken over in their order, so the stroker's indices stay valid.
  m.verts = raw.verts;
}

internal::StrokeOpts stroke_opts(int cap_kind, doc::StrokeJoin join, double width,
                                 float miter_limit, double tolerance) {
  internal::StrokeOpts o;
  o.width = internal::to_f32(width);
  o.cap = cap_kind == CAP_ROUND    ? internal::StrokeCap::Round
          : cap_kind == CAP_SQUARE ? internal::StrokeCap::Square
                                   : internal::StrokeCap::Butt;
  o.join = join == doc::StrokeJoin::Round   ? internal::StrokeJoinKind::Round
           : join == doc::StrokeJoin::Bevel ? internal::StrokeJoinKind::Bevel
                                            : internal::StrokeJoinKind::Miter;
  // A NaN limit fails the comparison and also becomes 1.
  o.miter_limit = miter_limit >= 1 ? miter_limit : 1.0f;
  o.tolerance = float(std::isnan(tolerance) ? geom::DEFAULT_TOLERANCE
                                            : std::clamp(tolerance, 1e-6, 1e6));
  return o;
}

}  // namespace

// `other` must be a different mesh, as a vector cannot insert a range of itself. This mesh keeps
// its own id.
void Mesh::append(const Mesh& other) {
  // Taken before the insert: with 10 vertices here, an appended triangle 0, 1, 2 becomes 10, 11,
  // 12.
  const uint32_t base = uint32_t(verts.size());
  verts.insert(verts.end(), other.verts.begin(), other.verts.end());
  tris.reserve(tris.size() + other.tris.size());
  for (MeshTri t : other.tris) {
    for (uint32_t& i : t.idx) i += base;
    tris.push_back(t);
  }
  bad_tris += other.bad_tris;
}

CancelCheck never() {
  return [] { return false; };
}

std::optional<Mesh> fill_mesh(std::span<const geom::Path> paths, const CancelCheck& cancel,
                              double tolerance) {
  Mesh m;
  // Drawn before the early returns, so an empty result has a fresh id as well.
  m.id = new_id();
  if (paths.empty()) return m;
  std::optional<geom::Path> path = fill_outline(paths, cancel, tolerance);
  if (!path) return std::nullopt;
  // A NaN tolerance flattens at the default one.
  double tol =
      std::isnan(tolerance) ? geom::DEFAULT_TOLERANCE : std::clamp(tolerance, 1e-6, 1e6);
  // Rounded through f32 because stroke_opts stores its tolerance as a float; fills and strokes
  // then flatten at the same value.
  std::vector<internal::Contour32> contours = internal::tess_contours(*path, double(float(tol)));
  std::function<bool()> stop = [&] { return cancel && cancel(); };
  // Comes before the tessellator, which cannot be interrupted once it runs, to bound the crossings
  // it has to resolve.
  internal::CrossingCount cc = internal::check_crossings(contours, stop, MAX_FILL_CROSSINGS);
  if (cc.verdict == internal::CrossingVerdict::Cancelled) return std::nullopt;
  if (cc.verdict == internal::CrossingVerdict::TooMany) return m;
  FillOut raw;
  raw.verts.reserve(512);
  raw.idx.reserve(1024);
  FillStatus s = internal::glu_fill(contours, path->even_odd, stop, MAX_MESH_VERTS, raw);
  if (s == FillStatus::Cancelled) return std::nullopt;
  // Partial output in `raw` is dropped and the mesh stays empty.
  if (s != FillStatus::Done) return m;
  std::vector<std::array<uint32_t, 3>> kept;
  dedupe(raw, m, kept);
  std::vector<std::array<uint32_t, 2>> boundary = extrude(m, kept);
  // The outer-rail copies may push the mesh past its limit.
  if (m.verts.size() + boundary.size() * 2 > MAX_MESH_VERTS) return Mesh{{}, {}, m.id, 0};
  finish_fill(m, kept, boundary);
  if (m.verts.size() > MAX_MESH_VERTS) return Mesh{{}, {}, m.id, 0};
  return m;
}

std::optional<Mesh> stroke_mesh(const geom::Path& path, const geom::Path& caps, int cap_kind,
                                doc::StrokeJoin join, const CancelCheck& cancel, double width,
                                float miter_limit, double tolerance) {
  Mesh m;
  m.id = new_id();
  internal::StrokeOpts o = stroke_opts(cap_kind, join, width, miter_limit, tolerance);
  internal::StrokeOut raw;
  raw.verts.reserve(512);
  raw.idx.reserve(1024);
  std::function<bool()> stop = [&] { return cancel && cancel(); };
  // A curve's end chords leave within tolerance / half-width of its true direction, so the
  // rails there stray from the curve's offset by at most the tolerance.
  const double end_angle = std::min(double(o.tolerance) / (double(o.width) / 2), 0.5);
  internal::StrokeStatus s = internal::stroke_polylines(
      internal::tess_polylines(path, double(o.tolerance), end_angle), o, stop, MAX_MESH_VERTS,
      raw);
  if (s == internal::StrokeStatus::Cancelled) return std::nullopt;
  // After a failure or too many vertices the stroke part stays empty, and the cap fill below still
  // goes ahead.
  if (s == internal::StrokeStatus::Done) classify_stroke(raw, m);
  // Moves and closes alone enclose nothing, so such caps skip the fill.
  bool cap_segments = std::any_of(caps.segs.begin(), caps.segs.end(), [](const geom::Seg& g) {
    return !std::holds_alternative<geom::Seg::Move>(g.v) &&
           !std::holds_alternative<geom::Seg::Close>(g.v);
  });
  if (cap_segments) {
    // Passed as a span of one, so the caps are filled under their own rule without a union.
    std::optional<Mesh> fill = fill_mesh(std::span(&caps, 1), cancel, tolerance);
    if (!fill) return std::nullopt;
    // The cap fill shares the stroke's vertex limit.
    if (m.verts.size() + fill->verts.size() > MAX_MESH_VERTS) return Mesh{{}, {}, m.id, 0};
    m.append(*fill);
  }
  return m;
}

}  // namespace pelm::engine
