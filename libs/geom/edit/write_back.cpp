// Writing an edit path back into a network: numbered nodes and edges, closed chains as regions
// ordered so that every hole directly follows the filled region it cuts, and the element's
// region fills carried over to the new numbering.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>

#include "geom/edit/edit_path.h"

namespace pelm::geom {

namespace {

// Saturates instead of wrapping: a value past 32 bits becomes UINT32_MAX, not a small number that
// would name another entry.
uint32_t to_u32(size_t v) {
  return static_cast<uint32_t>(std::min<size_t>(v, UINT32_MAX));
}

std::pair<double, double> written(Pt h) {
  return {h.x + 0.0, h.y + 0.0};  // a negative zero is written as 0
}

doc::NodeKind model_kind(NodeType t) {
  switch (t) {
    case NodeType::Mirrored:
      return doc::NodeKind::Mirrored{};
    case NodeType::Asymmetric:
      return doc::NodeKind::Asymmetric{};
    case NodeType::Disconnected:
      return doc::NodeKind::Disconnected{};
    case NodeType::Straight:
      break;
  }
  return doc::NodeKind::Straight{};
}

// A closed chain on its way to becoming a region: its edge ids with a direction flag, its claim on
// an old region if it still has one, and its position in EditPath::subpaths, which doubles as
// drawing order.
struct Loop {
  std::vector<std::pair<uint32_t, bool>> edges;
  std::optional<SubpathRegion> region;
  size_t subpath = 0;
};

// Sort key of a loop in the region list: linked loops first by old region, then the rest in
// drawing order.
std::tuple<bool, uint32_t, size_t> loop_key(const Loop& l) {
  return {!l.region.has_value(), l.region ? l.region->index : 0, l.subpath};
}

struct Polygon {
  std::vector<Pt> pts;
  Box box{};
};

// Even-odd crossing test; points outside the polygon's box are never inside it.
bool contains(const Polygon& q, Pt p) {
  if (q.pts.empty() || p.x < q.box[0] || p.x > q.box[2] || p.y < q.box[1] || p.y > q.box[3])
    return false;
  bool in = false;
  size_t n = q.pts.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    Pt a = q.pts[j], b = q.pts[i];
    // An edge counts only when exactly one of its ends has a y greater than p.y. A corner where
    // the outline passes through is therefore not counted twice, and b.y - a.y is never zero in
    // the division. Example: (5, 5) in the square from 0 to 10 lies left of the edge at x = 10
    // alone, which is one crossing, so it is inside.
    if ((a.y > p.y) != (b.y > p.y)) {
      double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
      if (p.x < x) in = !in;
    }
  }
  return in;
}

// Returns one polygon per loop at the same index, so a loop that yields no points keeps an empty
// entry instead of shifting the rest.
std::vector<Polygon> loop_polygons(const EditPath& path, const std::vector<Loop>& loops) {
  double s = 1.0;
  if (std::optional<Box> b = path.bounds()) {
    // The larger side of the whole path sets the scale; the floor keeps the flattening tolerance
    // above zero for a path shrunk to a point. A path 500 wide is flattened with a tolerance of
    // 0.05.
    s = std::fmax(std::fmax((*b)[2] - (*b)[0], (*b)[3] - (*b)[1]), 1e-9);
  }
  std::vector<Polygon> out(loops.size());
  for (size_t i = 0; i < loops.size(); ++i) {
    Path p;
    const EditSubpath& sp = path.subpaths[loops[i].subpath];
    p.segs.reserve(sp.nodes.size() + 2);
    sp.push_into(p);
    std::vector<Polyline> lines = p.flatten(s * 1e-4);
    if (lines.empty() || lines[0].points.empty()) continue;
    Polygon& q = out[i];
    q.pts = std::move(lines[0].points);
    // Flattened points are finite, so plain minimum and maximum serve.
    q.box = {q.pts[0].x, q.pts[0].y, q.pts[0].x, q.pts[0].y};
    for (Pt v : q.pts) {
      q.box = {std::min(q.box[0], v.x), std::min(q.box[1], v.y), std::max(q.box[2], v.x),
               std::max(q.box[3], v.y)};
    }
  }
  return out;
}

// A uniform grid over the polygons' boxes: each cell lists the polygons whose box overlaps it
// (in polygon order), and boxes spanning many cells sit in one list that is always checked.
// Only polygons whose box can hold a point are given to the crossing test.
class BoxGrid {
 public:
  explicit BoxGrid(const std::vector<Polygon>& poly) {
    std::optional<Box> all;
    for (const Polygon& q : poly) {
      if (q.pts.empty()) continue;
      if (!all) all = q.box;
      all = Box{std::fmin((*all)[0], q.box[0]), std::fmin((*all)[1], q.box[1]),
                std::fmax((*all)[2], q.box[2]), std::fmax((*all)[3], q.box[3])};
    }
    if (!all) return;
    origin_ = {(*all)[0], (*all)[1]};
    size_t side = std::clamp<size_t>(
        static_cast<size_t>(std::sqrt(static_cast<double>(poly.size()))), 1, 512);
    double w = (*all)[2] - (*all)[0], h = (*all)[3] - (*all)[1];
    // A combined box without width or height gets a single column or row and scale 0, which avoids
    // dividing by zero.
    cols_ = w > 0 ? side : 1;
    rows_ = h > 0 ? side : 1;
    scale_ = {w > 0 ? static_cast<double>(cols_) / w : 0,
              h > 0 ? static_cast<double>(rows_) / h : 0};
    cells_.resize(cols_ * rows_);
    for (size_t k = 0; k < poly.size(); ++k) {
      const Polygon& q = poly[k];
      if (q.pts.empty()) continue;
      size_t x0 = col(q.box[0]), x1 = col(q.box[2]), y0 = row(q.box[1]), y1 = row(q.box[3]);
      // A box over 4 by 4 cells is still entered cell by cell; 5 by 4 goes to wide_, which keeps
      // huge boxes from filling the grid.
      if ((x1 - x0 + 1) * (y1 - y0 + 1) > 16) {
        wide_.push_back(to_u32(k));
        continue;
      }
      for (size_t y = y0; y <= y1; ++y) {
        for (size_t x = x0; x <= x1; ++x) cells_[y * cols_ + x].push_back(to_u32(k));
      }
    }
  }

  // The polygons whose box may hold p, in polygon order.
  void candidates(Pt p, std::vector<uint32_t>& out) const {
    out.clear();
    if (cells_.empty()) return;
    const std::vector<uint32_t>& cell = cells_[row(p.y) * cols_ + col(p.x)];
    // Indexes were entered in rising order and each went either to cells or to wide_, so the
    // merged list is sorted and free of duplicates. The binary search in order_regions() depends
    // on that order.
    std::merge(cell.begin(), cell.end(), wide_.begin(), wide_.end(), std::back_inserter(out));
  }

 private:
  // Cell coordinates grow with the coordinate (the arithmetic is monotone), so a point inside a
  // box always falls into one of the cells the box was entered in.
  static size_t cell(double v, double origin, double scale, size_t count) {
    double c = std::floor((v - origin) * scale);
    // Negated so that NaN also lands in cell 0 and never reaches the cast. The upper limit matters
    // at the far edge of the grid, where c can equal count.
    if (!(c > 0)) return 0;
    return c >= static_cast<double>(count - 1) ? count - 1 : static_cast<size_t>(c);
  }
  size_t col(double x) const { return cell(x, origin_.x, scale_.x, cols_); }
  size_t row(double y) const { return cell(y, origin_.y, scale_.y, rows_); }

  Pt origin_;
  Pt scale_;
  size_t cols_ = 1;
  size_t rows_ = 1;
  std::vector<std::vector<uint32_t>> cells_;
  std::vector<uint32_t> wide_;
};

// containers[i]: the loops whose polygon holds the first point of loop i, in loop order.
std::vector<std::vector<uint32_t>> containers_of(const std::vector<Polygon>& poly) {
  size_t n = poly.size();
  std::vector<std::vector<uint32_t>> containers(n);
  BoxGrid grid(poly);
  std::vector<uint32_t> near;
  for (size_t i = 0; i < n; ++i) {
    if (poly[i].pts.empty()) continue;
    // One point stands for the whole loop, so a loop that only partly overlaps another counts as
    // held or not by where it starts.
    Pt p = poly[i].pts[0];
    grid.candidates(p, near);
    for (uint32_t k : near) {
      if (k != i && contains(poly[k], p)) containers[i].push_back(k);
    }
  }
  return containers;
}

enum class Class : uint8_t { Undecided, Filled, Hole };

// Regions in output order with their origins.
std::pair<std::vector<doc::VRegion>, RegionOrigins> order_regions(const EditPath& path,
                                                                  std::vector<Loop>& loops) {
  std::vector<doc::VRegion> regions;
  RegionOrigins origins;
  regions.reserve(loops.size());
  origins.reserve(loops.size());
  // Every loop is emitted once, so its edge list can move into its region.
  auto emit = [&](size_t i, bool hole) {
    regions.push_back(doc::VRegion{std::move(loops[i].edges), hole});
    origins.push_back(loops[i].region ? std::optional<uint32_t>(loops[i].region->index)
                                      : std::nullopt);
  };
  auto by_key = [&](size_t a, size_t b) { return loop_key(loops[a]) < loop_key(loops[b]); };
  size_t n = loops.size();
  // Containment is needed only to tell holes from filled loops. A lone loop, or loops all linked
  // to filled regions, skip it; a lone loop is written as filled even if it was a hole.
  bool fast = n < 2 || std::all_of(loops.begin(), loops.end(),
                                   [](const Loop& l) { return l.region && !l.region->hole; });
  if (fast) {
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), by_key);
    for (size_t i : order) emit(i, false);
    return {std::move(regions), std::move(origins)};
  }
  std::vector<std::vector<uint32_t>> containers = containers_of(loop_polygons(path, loops));
  std::vector<Class> cls(n, Class::Undecided);
  std::vector<size_t> owner(n, SIZE_MAX);
  std::unordered_map<uint32_t, size_t> solid_of;
  for (size_t i = 0; i < n; ++i) {
    if (loops[i].region && !loops[i].region->hole) {
      cls[i] = Class::Filled;
      solid_of.try_emplace(loops[i].region->index, i);
    }
  }
  // A former hole stays one only if its old parent still has a filled loop that still holds its
  // first point. Otherwise it is decided by nesting below.
  for (size_t i = 0; i < n; ++i) {
    const auto& r = loops[i].region;
    if (!r || !r->hole || !r->parent) continue;
    auto it = solid_of.find(*r->parent);
    if (it == solid_of.end() || it->second == i) continue;
    if (std::binary_search(containers[i].begin(), containers[i].end(), to_u32(it->second))) {
      cls[i] = Class::Hole;
      owner[i] = it->second;
    }
  }
  std::vector<size_t> undecided;
  for (size_t i = 0; i < n; ++i) {
    if (cls[i] == Class::Undecided) undecided.push_back(i);
  }
  // Outer loops are settled before the loops nested in them, since the step below reads the class
  // of the container.
  std::stable_sort(undecided.begin(), undecided.end(),
                   [&](size_t a, size_t b) { return containers[a].size() < containers[b].size(); });
  for (size_t v : undecided) {
    if (containers[v].empty()) {
      cls[v] = Class::Filled;
      continue;
    }
    // Picks the innermost container, the one with the most containers of its own, the lowest index
    // on ties. Three unlinked nested loops: the outer has none and is filled, the middle finds a
    // filled container and is a hole, the inner finds the middle, a hole, and is filled again. A
    // container still undecided also makes v filled.
    size_t c = containers[v][0];
    for (uint32_t k : containers[v]) {
      if (containers[k].size() > containers[c].size()) c = k;
    }
    if (cls[c] == Class::Filled) {
      cls[v] = Class::Hole;
      owner[v] = c;
    } else {
      cls[v] = Class::Filled;
    }
  }
  // From here every loop is Filled or a Hole whose owner is Filled, so walking the filled loops
  // emits each loop exactly once.
  std::vector<size_t> filled;
  std::vector<std::vector<size_t>> holes(n);
  for (size_t i = 0; i < n; ++i) {
    if (cls[i] == Class::Filled) filled.push_back(i);
    if (cls[i] == Class::Hole) holes[owner[i]].push_back(i);
  }
  std::stable_sort(filled.begin(), filled.end(), by_key);
  for (size_t f : filled) {
    emit(f, false);
    std::stable_sort(holes[f].begin(), holes[f].end(), by_key);
    for (size_t h : holes[f]) emit(h, true);
  }
  return {std::move(regions), std::move(origins)};
}

}  // namespace

// Subpaths with fewer than two nodes write nothing. Node ids run on across subpaths, and an edge
// id is its place in net.edges, which the loops refer to.
std::pair<doc::VectorNetwork, RegionOrigins> EditPath::network_and_origins() const {
  doc::VectorNetwork net;
  std::vector<Loop> loops;
  std::unordered_map<uint32_t, bool> linked;
  size_t node_total = 0, edge_total = 0;
  for (const EditSubpath& sp : subpaths) {
    if (sp.nodes.size() < 2) continue;
    node_total += sp.nodes.size();
    edge_total += sp.segment_count();
  }
  net.nodes.reserve(node_total);
  net.edges.reserve(edge_total);
  for (size_t s = 0; s < subpaths.size(); ++s) {
    const EditSubpath& sp = subpaths[s];
    if (sp.nodes.size() < 2) continue;
    size_t base = net.nodes.size();
    size_t count = sp.nodes.size();
    for (size_t i = 0; i < count; ++i) {
      const PathNode& pn = sp.nodes[i];
      NodeType t = settle(pn.kind, sp.has_in(i), sp.has_out(i), pn.handle_in, pn.handle_out);
      net.nodes.push_back(doc::VNode{to_u32(base + i), pn.pos.x, pn.pos.y, model_kind(t), pn.cap});
    }
    Loop loop;
    if (sp.closed) loop.edges.reserve(sp.segment_count());
    for (size_t j = 0; j < sp.segment_count(); ++j) {
      size_t k = (j + 1) % count;
      uint32_t id = to_u32(net.edges.size());
      net.edges.push_back(doc::VEdge{id,
                                     to_u32(base + j),
                                     to_u32(base + k),
                                     written(sp.nodes[j].handle_out),
                                     written(sp.nodes[k].handle_in),
                                     false,
                                     {false, false}});
      if (sp.closed) loop.edges.emplace_back(id, true);
    }
    if (!sp.closed) continue;
    loop.subpath = s;
    // Only the first chain naming an old region keeps the link; a later one is treated as new, so
    // no two regions share an origin.
    if (sp.region && linked.try_emplace(sp.region->index, true).second) loop.region = sp.region;
    loops.push_back(std::move(loop));
  }
  auto [regions, origins] = order_regions(*this, loops);
  net.regions = std::move(regions);
  net.no_regions = net.regions.empty();
  return {std::move(net), std::move(origins)};
}

doc::VectorNetwork EditPath::to_network() const {
  return network_and_origins().first;
}

std::optional<std::tuple<doc::VectorNetwork, double, double, double, double>> EditPath::to_content()
    const {
  // normalize() changes the path, so this const method edits a copy.
  EditPath copy = *this;
  copy.normalize();
  std::optional<std::array<double, 4>> box = copy.rebox();
  if (!box) return std::nullopt;
  return std::tuple{copy.to_network(), (*box)[0], (*box)[1], (*box)[2], (*box)[3]};
}

// Region fills are keyed by region number, counted from 1, while origins hold old indexes counted
// from 0. If the old region with index 2 comes out second, its fills move from key 3 to key 2;
// fills of a region that is gone are dropped.
void EditPath::write_into(doc::VectorNetwork& network) const {
  auto [fresh, origins] = network_and_origins();
  std::unordered_map<uint32_t, uint32_t> first_new;  // old region index -> new region number
  for (size_t r = 0; r < origins.size(); ++r) {
    if (origins[r]) first_new.try_emplace(*origins[r], to_u32(r + 1));
  }
  decltype(network.region_fills) carried;
  for (auto& [key, fills] : network.region_fills) {
    if (key == 0) continue;
    // When no new region has an origin, numbers are kept as far as they still exist: with two new
    // regions key 1 stays and key 4 is dropped.
    if (!first_new.empty()) {
      auto it = first_new.find(key - 1);
      if (it != first_new.end()) carried.emplace_back(it->second, std::move(fills));
    } else if (key <= fresh.regions.size()) {
      carried.emplace_back(key, std::move(fills));
    }
  }
  network.nodes = std::move(fresh.nodes);
  network.edges = std::move(fresh.edges);
  network.regions = std::move(fresh.regions);
  network.icon.reset();
  network.closed = false;
  network.no_regions = fresh.no_regions;
  // The old list holds moved-from fills by now and has to be replaced as a whole.
  network.region_fills = std::move(carried);
}

}  // namespace pelm::geom
