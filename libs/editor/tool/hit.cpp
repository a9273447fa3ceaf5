// Hit testing over the scene index: walks from the last node to the first meet the topmost
// element first, and every node before its ancestors.
#include "editor/tool/hit.h"

#include <algorithm>
#include <cmath>

#include "editor/internal/zoom.h"
#include "editor/tool/space.h"
#include "geom/shape/arc.h"
#include "geom/vector/network.h"

namespace pelm::editor::hit {
namespace {

using session::Kind;
using session::Matrix;
using session::Node;
using session::SceneIndex;

// Divisions by the zoom in this file go through here first, so a zoom of 0 gives a slop of 3 / 1 =
// 3 and not infinity.
double zoom_of(double zoom) { return internal::effective_zoom(zoom); }

bool finite(double x, double y) {
  return std::isfinite(x) && std::isfinite(y);
}

// The matrix is stored by columns with the translation last: {2, 0, 0, 2, 10, 20} takes (3, 4) to
// (16, 28).
geom::Pt map_point(const Matrix& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// These kinds have no outline of their own. own_hit answers false for them, so they are reached
// only through their descendants.
bool shapeless(Kind k) {
  return k == Kind::Group || k == Kind::Mask || k == Kind::Boolean || k == Kind::Directive;
}

// The box (0, 0)-(w, h), widened by the slop on a side thinner than twice the slop.
bool box_hit(double w, double h, geom::Pt l, double slop) {
  // With a slop of 3, a width of 4 is below 6 and accepts x from -3 to 7, while a width of 6 gets
  // no widening. Even a line of zero width can then be hit.
  const double sx = w < 2 * slop ? slop : 0;
  const double sy = h < 2 * slop ? slop : 0;
  return -sx <= l.x && l.x <= w + sx && -sy <= l.y && l.y <= h + sy;
}

// Half the widest stroke that is switched on; non-finite widths are ignored.
double half_stroke(const doc::Element& el) {
  double widest = 0;
  for (const doc::StrokeLayer& s : el.strokes) {
    if (s.off) continue;
    double w = 0;
    if (const auto* u = s.width.get_if<doc::StrokeWidth::Uniform>()) {
      w = u->width.value;
    } else if (const auto* p = s.width.get_if<doc::StrokeWidth::PerSide>()) {
      // Sides are filtered one at a time, so one non-finite side does not discard the widths of
      // the others.
      for (const auto& side : p->sides)
        if (std::isfinite(side.value)) w = std::max(w, side.value);
    }
    if (std::isfinite(w)) widest = std::max(widest, w);
  }
  // Callers measure distance from the path itself, so a stroke 10 wide gives a reach of 5.
  return 0.5 * widest;
}

// True when the point lies within r of the flattened path. The tolerance bounds how far the
// straight pieces may stray from the curve and does not add to r.
bool near_lines(const geom::Path& path, double tolerance, geom::Pt l, double r) {
  const std::vector<geom::Polyline> lines = path.flatten(tolerance);
  return space::distance_to_polylines(lines, l.x, l.y) <= r;
}

// Adds the crossings of the polyline (taken as closed) to the winding number of p.
void wind(const geom::Polyline& line, geom::Pt p, int& winding) {
  const size_t n = line.points.size();
  for (size_t i = 0; i < n; ++i) {
    const geom::Pt a = line.points[i];
    // The modulo joins the last point back to the first, which closes an open polyline without
    // changing it.
    const geom::Pt b = line.points[(i + 1) % n];
    const double cross = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
    // Counts edges crossed by a ray from p towards larger x, plus one for rising y and minus one
    // for falling. The lower end of an edge is included and the upper end is not, so a vertex
    // exactly at p.y is counted once: of edges from y = 0 to 5 and from 5 to 10, only the second
    // counts at p.y = 5.
    if (a.y <= p.y) {
      if (b.y > p.y && cross > 0) ++winding;
    } else if (b.y <= p.y && cross < 0) {
      --winding;
    }
  }
}

// A network's flags and, with `bounds`, its bounds; no fills, path or edges.
VectorShape shape_head(const doc::VectorNetwork& network, const geom::VectorGeom& g,
                       bool bounds) {
  VectorShape out;
  // Without bounds, decided_without_edges answers false for a shape that has fills or is simple,
  // so a caller may leave them out only when neither holds.
  if (bounds) out.bounds = g.bounds();
  out.simple = network.edges.empty();
  out.region_fills = !network.region_fills.empty();
  return out;
}

// Calls f(cubic, control box) for each edge with a usable segment until f answers true.
template <class F>
bool any_edge(const geom::Net& net, F f) {
  for (const auto& [id, edge] : net.edge_map) {
    const std::optional<geom::Cubic> c = net.segment(*edge, true);
    if (!c) continue;
    // A cubic stays within the convex hull of its control points, so this box encloses the curve
    // without any flattening, though it may be larger than the curve.
    const auto [x0, x1] = std::minmax({c->p0.x, c->p1.x, c->p2.x, c->p3.x});
    const auto [y0, y1] = std::minmax({c->p0.y, c->p1.y, c->p2.y, c->p3.y});
    if (f(*c, geom::Box{x0, y0, x1, y1})) return true;
  }
  return false;
}

// The probe of one query.
struct Probe {
  // The query point in the element's local coordinates.
  geom::Pt l;
  double r = 0;          // the reach: half the stroke, at least the slop
  double tolerance = 0;  // of flattening
};

// Only an edge whose control box comes within the reach is flattened.
bool near_edge(const Probe& p, const geom::Cubic& c, const geom::Box& box) {
  if (p.l.x < box[0] - p.r || p.l.x > box[2] + p.r || p.l.y < box[1] - p.r || p.l.y > box[3] + p.r)
    return false;
  // The path holds this single edge, so a network with many edges pays for flattening only those
  // near the point.
  geom::Path one;
  one.move_to(c.p0.x, c.p0.y);
  geom::push_segment(one, c);
  return near_lines(one, p.tolerance, p.l, p.r);
}

// The answer of all but the edges, when that decides it: the bounds, the fills and the simple
// form's path. Fills and the path the shape does not hold come from `g` where given, made only
// once the bounds let the point through.
std::optional<bool> decided_without_edges(const doc::Element& el, const VectorShape& shape,
                                          const Probe& p, const geom::VectorGeom* g) {
  // An empty answer means the edges still have to be tested. That happens only for a network that
  // has edges and whose fills, if any, do not contain the point.
  const bool fills = !el.fills.empty() || shape.region_fills;
  // Without fills over edges, each edge's own box rejects what the whole box would.
  if (fills || shape.simple) {
    const std::optional<geom::Box>& b = shape.bounds;
    if (!b) return false;
    if (p.l.x < (*b)[0] - p.r || p.l.x > (*b)[2] + p.r || p.l.y < (*b)[1] - p.r ||
        p.l.y > (*b)[3] + p.r)
      return false;
  }
  if (fills) {
    const auto inside = [&](const geom::Path& fill) {
      return fill_contains(fill, p.l.x, p.l.y, p.tolerance);
    };
    // Prepared fills win over the ones `g` could make. With neither at hand the fills count as
    // missed, which is why cached shapes must be made with fills whenever the element or a region
    // has some.
    if (shape.fills ? std::ranges::any_of(*shape.fills, inside)
                    : g && std::ranges::any_of(g->fill_shapes(), inside))
      return true;
  }
  if (!shape.simple) return std::nullopt;
  if (shape.edge_path) return near_lines(*shape.edge_path, p.tolerance, p.l, p.r);
  const auto edges = g ? g->edge_path() : std::nullopt;
  return edges && near_lines(edges->first, p.tolerance, p.l, p.r);
}

std::optional<Probe> probe_of(const doc::Element& el, double lx, double ly, double zoom) {
  zoom = zoom_of(zoom);
  if (!finite(lx, ly)) return std::nullopt;
  // At zoom 2 the slop is 1.5 and the tolerance 0.125. A stroke 10 wide raises the reach to 5,
  // while a stroke 1 wide leaves it at 1.5.
  return Probe{{lx, ly}, std::max(half_stroke(el), 3 / zoom), 0.25 / zoom};
}

}  // namespace


Scope::Scope(const SceneIndex& index, std::optional<doc::Id> entered,
             std::span<const doc::Id> selection) {
  // Boards start open, so a click goes through to their children even when nothing is entered or
  // selected.
  for (uint64_t r : index.roots)
    if (is_board(index, r)) open_.insert(r);
  if (entered)
    if (const auto i = index.get(*entered)) open_up(index, *i);
  // Opens the parent of a selected element but not the element itself. It and its siblings can
  // then be picked directly, while a selected group still answers for its own children.
  for (doc::Id id : selection)
    if (const auto i = index.get(id))
      if (const auto p = index.nodes[*i].parent) open_up(index, *p);
}

void Scope::open_up(const SceneIndex& index, uint64_t node) {
  // Stopping early relies on the rule that whenever a node is in the set its whole ancestor chain
  // is too. Any other way of inserting nodes has to keep that rule; boards satisfy it because they
  // are roots.
  for (std::optional<uint64_t> at = node; at; at = index.nodes[*at].parent)
    if (!open_.insert(*at).second) break;  // an open node's ancestors are open too
}

Scope Scope::enter(const SceneIndex& index, uint64_t node) const {
  Scope out = *this;
  out.open_up(index, node);
  return out;
}

bool is_board(const SceneIndex& index, uint64_t node) {
  const Node& n = index.nodes[node];
  // A childless frame is left out on purpose of the rule: it stays closed in a Scope, so a click
  // on its body selects it like an ordinary element.
  return !n.parent && (n.kind == Kind::Frame || n.kind == Kind::AutoLayout) && !n.children.empty();
}

bool fill_contains(const geom::Path& shape, double x, double y, double tolerance) {
  if (!finite(x, y)) return false;
  int winding = 0;
  // Windings are summed over all subpaths, so an inner loop running the opposite way cancels the
  // outer one and leaves a hole.
  for (const geom::Polyline& line : shape.flatten(tolerance)) wind(line, {x, y}, winding);
  // A winding of 2 is outside under even-odd but inside under non-zero. The comparison with 0 also
  // handles negative counts, since -1 % 2 is -1.
  return shape.even_odd ? (winding % 2) != 0 : winding != 0;
}

bool circle_hit(const doc::Element& el, double w, double h, double lx, double ly, double slop) {
  const geom::Pt l{lx, ly};
  // An ellipse no wider or taller than twice the slop is tested as a box, because its curve would
  // be too small to aim at. At slop 3, one of 4 by 100 accepts x from -3 to 7. This also keeps the
  // divisors below above zero.
  if (w / 2 <= slop || h / 2 <= slop) return box_hit(w, h, l, slop);
  if (!el.rare->arc && !el.rare->ratio) {
    // Scales the ellipse to the unit circle. For 100 by 50, the point (50, 0) gives u = 0 and v =
    // -1, which lies exactly on the edge and counts as a hit.
    const double u = (lx - w / 2) / (w / 2), v = (ly - h / 2) / (h / 2);
    return u * u + v * v <= 1;
  }
  const std::optional<doc::Arc> arc = el.rare->arc ? std::optional(*el.rare->arc) : std::nullopt;
  const auto g = geom::circle_geometry(arc, el.rare->ratio.has_value(), w, h, el.rare->ratio.value_or(0));
  if (!g) return false;
  // The slop is passed in as 3 / zoom, so this equals 0.25 / zoom, the same flattening tolerance
  // that probe_of uses.
  const double tolerance = slop * 0.25 / 3;
  if (g->fill) return fill_contains(*g->fill, lx, ly, tolerance);
  // An open arc without a fill can be hit only near its line, within half its stroke or the slop,
  // whichever is larger.
  if (g->open) return near_lines(g->stroke, tolerance, l, std::max(half_stroke(el), slop));
  return false;
}

VectorShape vector_shape(const doc::VectorNetwork& network, bool fills) {
  const geom::VectorGeom g(network);
  VectorShape out = shape_head(network, g, true);
  if (fills) out.fills = g.fill_shapes();
  // The simple form keeps one path and leaves `edges` empty, so the path is what the later hit
  // test measures against.
  if (out.simple) {
    if (auto edges = g.edge_path()) out.edge_path = std::move(edges->first);
    return out;
  }
  out.edges.reserve(g.net().edge_map.size());
  any_edge(g.net(), [&](const geom::Cubic& c, const geom::Box& box) {
    // Answering false keeps any_edge going, so each usable edge is collected.
    out.edges.push_back({c, box});
    return false;
  });
  return out;
}

const VectorShape& VectorCache::shape(doc::Id id, const doc::VectorNetwork& network, bool fills) {
  if (const auto it = entries_.find(id); it != entries_.end()) {
    Entry& e = it->second;
    // Equality is tested on the network's content, not its address. A shape made with fills also
    // serves a request without them, but not the other way round, so the latter rebuilds the
    // entry.
    if (e.network == network && (!fills || e.shape.fills)) return e.shape;
    // The shape is built before the network is replaced. If building throws, the entry still pairs
    // the old network with its old shape.
    e.shape = vector_shape(network, fills);
    e.network = network;
    return e.shape;
  }
  // When a new id meets a full cache, all 32 entries go at once. References returned earlier then
  // dangle, and a rebuild above overwrites the shape in place, so a returned reference should be
  // used before the next call.
  if (entries_.size() >= CAPACITY) entries_.clear();
  Entry& e = entries_.emplace(id, Entry{network, vector_shape(network, fills)}).first->second;
  return e.shape;
}

bool vector_hit(const doc::Element& el, const VectorShape& shape, double lx, double ly,
                double zoom) {
  const std::optional<Probe> p = probe_of(el, lx, ly, zoom);
  if (!p) return false;
  // No geometry is passed along, so whatever the shape lacks is treated as absent and not computed
  // here.
  if (const std::optional<bool> d = decided_without_edges(el, shape, *p, nullptr)) return *d;
  return std::ranges::any_of(
      shape.edges, [&](const VectorShape::Edge& e) { return near_edge(*p, e.cubic, e.box); });
}

// Straight from the network: the edges are tested as they are made, never stored.
bool vector_hit(const doc::Element& el, const doc::VectorNetwork& network, double lx, double ly,
                double zoom) {
  const std::optional<Probe> p = probe_of(el, lx, ly, zoom);
  if (!p) return false;
  const geom::VectorGeom g(network);
  // The bounds are read only with fills or in the simple form.
  const bool bounds =
      !el.fills.empty() || !network.region_fills.empty() || network.edges.empty();
  // The head carries neither fills nor a path, so `g` goes along to make them, and only if the
  // point gets past the bounds.
  if (const std::optional<bool> d =
          decided_without_edges(el, shape_head(network, g, bounds), *p, &g))
    return *d;
  return any_edge(g.net(), [&](const geom::Cubic& c, const geom::Box& box) {
    return near_edge(*p, c, box);
  });
}

bool own_hit(const SceneIndex& index, const doc::Document& page, uint64_t node, double x, double y,
             double zoom, VectorCache* vectors) {
  const Node& n = index.nodes[node];
  // A node without an inverse matrix cannot take the point into its local space, so it is never
  // hit.
  if (shapeless(n.kind) || !n.inverse || !finite(x, y)) return false;
  const geom::Pt l = map_point(*n.inverse, x, y);
  // Three view pixels expressed in page units, for example 1.5 at zoom 2. The value is applied in
  // local space as it is, without the node's own scale.
  const double slop = 3 / zoom_of(zoom);
  if (n.kind == Kind::Circle || n.kind == Kind::Vector) {
    // When the element is not found, or a vector node's element holds no vector, control falls
    // through to the plain box test.
    if (const doc::Element* el = index.element(page, node)) {
      if (n.kind == Kind::Circle) return circle_hit(*el, n.width, n.height, l.x, l.y, slop);
      if (const auto* v = el->kind.get_if<doc::ElementKind::Vector>()) {
        if (!vectors) return vector_hit(*el, *v->network, l.x, l.y, zoom);
        // Must ask for fills under the same condition that decided_without_edges uses to look for
        // them; otherwise a filled vector would answer only near its edges.
        const bool fills = !el->fills.empty() || !v->network->region_fills.empty();
        return vector_hit(*el, vectors->shape(el->id, *v->network, fills), l.x, l.y, zoom);
      }
    }
  }
  return box_hit(n.width, n.height, l, slop);
}

bool clipped_out(const SceneIndex& index, uint64_t node, double x, double y) {
  // Starts at the parent, so a node's own clip flag does not affect its own shape.
  for (std::optional<uint64_t> at = index.nodes[node].parent; at; at = index.nodes[*at].parent) {
    const Node& a = index.nodes[*at];
    if (!a.flags.clip) continue;
    // A clipping ancestor whose matrix cannot be inverted is taken to hide everything inside it.
    if (!a.inverse) return true;
    const geom::Pt l = map_point(*a.inverse, x, y);
    // Written as a negated inside test so that a NaN coordinate counts as outside. The border
    // itself is inside, and no slop is added.
    if (!(l.x >= 0 && l.x <= a.width && l.y >= 0 && l.y <= a.height)) return true;
  }
  return false;
}

bool region_contains(const SceneIndex& index, const doc::Document& page, uint64_t node,
                     RegionCache& cache, double x, double y, double zoom, VectorCache* vectors) {
  if (const auto it = cache.find(node); it != cache.end()) return it->second;
  const uint64_t end = index.nodes[node].end;
  // One flag per node of the subtree, which fills the index range from `node` up to `end`. Slot 0
  // is the node itself, hence the subtraction in each lookup.
  std::vector<char> result(end - node, 0);
  const auto visible = [&](uint64_t c) { return !index.nodes[c].hidden; };
  // Runs backwards because children have higher indices than their parent, so their results are
  // ready when the parent combines them.
  for (uint64_t i = end; i-- > node;) {
    const Node& n = index.nodes[i];
    bool r = false;
    if (n.hidden || n.kind == Kind::Directive) {
      r = false;
    } else if (n.kind == Kind::Mask) {
      std::optional<uint64_t> shape;
      // The last visible child acts as the mask's shape. The point counts only if it lies in that
      // shape and also in at least one other visible child.
      for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
        if (visible(*it)) {
          shape = *it;
          break;
        }
      if (shape && result[*shape - node]) {
        for (uint64_t c : n.children)
          if (c != *shape && visible(c) && result[c - node]) r = true;
      }
    } else if (n.kind == Kind::Boolean) {
      const auto* el = index.element(page, i);
      const auto* b = el ? el->kind.get_if<doc::ElementKind::Boolean>() : nullptr;
      // Falls back to a union when the element or its boolean data is not found.
      const doc::BoolOp op = b ? b->op : doc::BoolOp::Union;
      size_t count = 0, on = 0;
      bool first = false, others = false;
      for (uint64_t c : n.children) {
        if (!visible(c)) continue;
        const bool v = result[c - node] != 0;
        // The first visible child is kept apart from the rest because Subtract needs it: the point
        // must be in the first and in none of the others.
        if (count == 0)
          first = v;
        else
          others |= v;
        ++count;
        on += v;
      }
      switch (op) {
        case doc::BoolOp::Union:
          r = on > 0;
          break;
        case doc::BoolOp::Subtract:
          r = first && !others;
          break;
        case doc::BoolOp::Intersect:
          // Without the count test, a group with no visible children would compare 0 with 0 and
          // contain every point.
          r = count > 0 && on == count;
          break;
        case doc::BoolOp::Exclude:
          // An odd number of hits is inside: with three overlapping children, a point in two of
          // them is out and a point in all three is in.
          r = on % 2 == 1;
          break;
      }
    } else {
      // Other nodes contain the point through a visible child or through their own shape. Children
      // are asked first, which can spare the geometry test.
      r = std::ranges::any_of(n.children, [&](uint64_t c) { return visible(c) && result[c - node]; }) ||
          own_hit(index, page, i, x, y, zoom, vectors);
    }
    result[i - node] = r;
  }
  // Only the result for the requested node is stored. The key holds neither point nor zoom, so a
  // cache must not outlive one query.
  cache.emplace(node, result[0] != 0);
  return result[0] != 0;
}

bool masked_out(const SceneIndex& index, const doc::Document& page, uint64_t node,
                RegionCache& cache, double x, double y, double zoom, VectorCache* vectors) {
  // Follows the walk one step behind `at`, so it is always the child through which the current
  // ancestor was reached.
  uint64_t c = node;
  for (std::optional<uint64_t> at = index.nodes[node].parent; at;
       c = *at, at = index.nodes[*at].parent) {
    const Node& a = index.nodes[*at];
    if (a.kind == Kind::Mask) {
      std::optional<uint64_t> shape;
      for (auto it = a.children.rbegin(); it != a.children.rend(); ++it)
        if (!index.nodes[*it].hidden) {
          shape = *it;
          break;
        }
      // A mask's own shape is not drawn as content, so a node reached through it is hidden, and so
      // is everything in a mask with no visible child.
      if (!shape || *shape == c) return true;
      if (!region_contains(index, page, *shape, cache, x, y, zoom, vectors)) return true;
    } else if (a.kind == Kind::Boolean) {
      // Here the ancestor itself is tested, so the point must lie in the combined result of the
      // operation and not just in one operand.
      if (!region_contains(index, page, *at, cache, x, y, zoom, vectors)) return true;
    }
  }
  return false;
}

std::optional<uint64_t> leaf_at(const SceneIndex& index, const doc::Document& page, double x,
                                double y, double zoom, VectorCache* vectors) {
  if (!finite(x, y)) return std::nullopt;
  RegionCache cache;
  for (uint64_t i = index.nodes.size(); i-- > 0;) {
    const Node& n = index.nodes[i];
    // Skipped nodes do not block the point; whatever lies beneath them can still be found.
    if (n.hidden || n.locked || n.kind == Kind::Directive) continue;
    // The mask test comes last because it may evaluate whole subtrees. Its cache is shared across
    // the loop, which works because the point and zoom stay the same.
    if (own_hit(index, page, i, x, y, zoom, vectors) && !clipped_out(index, i, x, y) &&
        !masked_out(index, page, i, cache, x, y, zoom, vectors))
      return i;
  }
  return std::nullopt;
}

std::optional<uint64_t> resolve(const SceneIndex& index, const Scope& scope, uint64_t leaf) {
  std::vector<uint64_t> path = index.ancestors(leaf);
  std::ranges::reverse(path);
  path.push_back(leaf);
  if (scope.empty()) return path.front();
  // Goes from the outermost container inwards and returns the first closed node. With board 1
  // open, a leaf 5 inside a closed group 4 gives 4; once 4 is open it gives 5.
  for (uint64_t n : path)
    if (!scope.open(n)) return n;
  // Reached only when the leaf itself is open. For a board that means its bare background was hit,
  // which selects nothing here.
  if (is_board(index, leaf)) return std::nullopt;
  return leaf;
}

std::optional<uint64_t> pick(const SceneIndex& index, const doc::Document& page, const Scope& scope,
                             bool deep, double x, double y, double zoom, VectorCache* vectors) {
  const auto leaf = leaf_at(index, page, x, y, zoom, vectors);
  if (!leaf) return std::nullopt;
  // A deep pick ignores the scope altogether.
  if (deep) return is_board(index, *leaf) ? std::nullopt : leaf;
  return resolve(index, scope, *leaf);
}

std::vector<uint64_t> layers_at(const SceneIndex& index, const doc::Document& page, double x,
                                double y, double zoom, VectorCache* vectors) {
  std::vector<uint64_t> out;
  if (!finite(x, y)) return out;
  std::vector<char> marked(index.nodes.size(), 0);
  RegionCache cache;
  for (uint64_t i = index.nodes.size(); i-- > 0;) {
    const Node& n = index.nodes[i];
    if (n.hidden || n.locked || n.kind == Kind::Directive) continue;
    bool listed = false;
    // These containers have no shape to test, so they are listed when something beneath them has
    // passed a mark up.
    if (n.kind == Kind::Group || n.kind == Kind::Mask || n.kind == Kind::Boolean)
      listed = marked[i] != 0;
    else
      listed = own_hit(index, page, i, x, y, zoom, vectors) && !clipped_out(index, i, x, y) &&
               !masked_out(index, page, i, cache, x, y, zoom, vectors);
    if (listed) out.push_back(i);
    // The mark passes through a container that is not listed itself: a child sticking out of an
    // unclipped frame still gets the group around that frame listed. Parents have lower indices,
    // so they are visited after the mark is set. Hidden and locked nodes leave the loop before
    // this line and pass nothing on.
    if ((listed || marked[i]) && n.parent) marked[*n.parent] = 1;
  }
  return out;
}

std::vector<uint64_t> marquee(const SceneIndex& index, const doc::layout::Rect& r) {
  std::vector<uint64_t> out;
  if (!finite(r.x, r.y) || !finite(r.w, r.h)) return out;
  const auto skip = [&](const Node& n) {
    return n.hidden || n.locked || n.kind == Kind::Directive;
  };
  const auto inside = [&](geom::Pt p) {
    return p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;
  };
  for (uint64_t root : index.roots) {
    const Node& n = index.nodes[root];
    if (skip(n)) continue;
    const space::Quad q = space::quad(n.world, n.width, n.height);
    // Any overlap is enough for a top-level element that is not a board.
    if (!is_board(index, root)) {
      if (space::quad_intersects_rect(q, r)) out.push_back(root);
      continue;
    }
    // A board is selected only when all four corners are inside, and then stands in for its
    // children, which are not added as well.
    if (std::ranges::all_of(q, inside)) {
      out.push_back(root);
      continue;
    }
    doc::layout::Rect area = r;
    std::vector<geom::Pt> polygon;
    bool use_polygon = false;
    if (n.flags.clip) {
      // The two patterns cover a board whose sides run along the axes, either upright or turned by
      // a quarter. The comparisons are exact, so the slightest tilt takes the polygon branch
      // below.
      const bool straight = (q[0].y == q[1].y && q[1].x == q[2].x && q[2].y == q[3].y &&
                             q[3].x == q[0].x) ||
                            (q[0].x == q[1].x && q[1].y == q[2].y && q[2].x == q[3].x &&
                             q[3].y == q[0].y);
      if (straight) {
        const auto b = space::bounding(q);
        if (!b) continue;
        // Cuts the marquee down to the visible part of the board: a marquee from x = 0 to 150 over
        // a board from 100 to 300 leaves 100 to 150. Children beyond the clip are then not
        // selected. An overlap of zero width still counts, since only x1 < x0 is rejected.
        const double x0 = std::max(r.x, b->x), y0 = std::max(r.y, b->y);
        const double x1 = std::min(r.x + r.w, b->x + b->w), y1 = std::min(r.y + r.h, b->y + b->h);
        if (x1 < x0 || y1 < y0) continue;
        area = {x0, y0, x1 - x0, y1 - y0};
      } else {
        const std::array<geom::Pt, 4> corners{
            {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}}};
        // For a tilted board the visible part is no longer a rectangle, so the marquee's corners
        // are clipped against the board's quad and children are tested against the resulting
        // polygon.
        polygon = space::clip_convex(corners, q);
        use_polygon = true;
      }
    }
    for (uint64_t c : n.children) {
      const Node& k = index.nodes[c];
      if (skip(k)) continue;
      const space::Quad kq = space::quad(k.world, k.width, k.height);
      if (use_polygon ? space::convex_overlap(kq, polygon) : space::quad_intersects_rect(kq, area))
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace pelm::editor::hit
