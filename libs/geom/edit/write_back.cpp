// Writing an edit path back into a network: numbered nodes and edges, closed chains as regions
// ordered so that every hole directly follows the filled region it cuts, and the element's
// region fills carried over to the new numbering.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "geom/edit/edit_path.h"

namespace pelm::geom {

namespace {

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
    if ((a.y > p.y) != (b.y > p.y)) {
      double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
      if (p.x < x) in = !in;
    }
  }
  return in;
}

std::vector<Polygon> loop_polygons(const EditPath& path, const std::vector<Loop>& loops) {
  double s = 1.0;
  if (std::optional<Box> b = path.bounds()) {
    s = std::fmax(std::fmax((*b)[2] - (*b)[0], (*b)[3] - (*b)[1]), 1e-9);
  }
  std::vector<Polygon> out(loops.size());
  for (size_t i = 0; i < loops.size(); ++i) {
    Path p;
    path.subpaths[loops[i].subpath].push_into(p);
    std::vector<Polyline> lines = p.flatten(s * 1e-4);
    if (lines.empty() || lines[0].points.empty()) continue;
    Polygon& q = out[i];
    q.pts = std::move(lines[0].points);
    q.box = {q.pts[0].x, q.pts[0].y, q.pts[0].x, q.pts[0].y};
    for (Pt v : q.pts) {
      q.box = {std::fmin(q.box[0], v.x), std::fmin(q.box[1], v.y), std::fmax(q.box[2], v.x),
               std::fmax(q.box[3], v.y)};
    }
  }
  return out;
}

enum class Class : uint8_t { Undecided, Filled, Hole };

// Regions in output order with their origins.
std::pair<std::vector<doc::VRegion>, RegionOrigins> order_regions(const EditPath& path,
                                                                  const std::vector<Loop>& loops) {
  std::vector<doc::VRegion> regions;
  RegionOrigins origins;
  auto emit = [&](size_t i, bool hole) {
    regions.push_back(doc::VRegion{loops[i].edges, hole});
    origins.push_back(loops[i].region ? std::optional<uint32_t>(loops[i].region->index)
                                      : std::nullopt);
  };
  auto by_key = [&](size_t a, size_t b) { return loop_key(loops[a]) < loop_key(loops[b]); };
  size_t n = loops.size();
  bool fast = n < 2 || std::all_of(loops.begin(), loops.end(),
                                   [](const Loop& l) { return l.region && !l.region->hole; });
  if (fast) {
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), by_key);
    for (size_t i : order) emit(i, false);
    return {regions, origins};
  }
  std::vector<Polygon> poly = loop_polygons(path, loops);
  // containers[i]: the loops that loop i lies inside, in loop order.
  std::vector<std::vector<uint32_t>> containers(n);
  for (size_t i = 0; i < n; ++i) {
    if (poly[i].pts.empty()) continue;
    for (size_t k = 0; k < n; ++k) {
      if (k != i && contains(poly[k], poly[i].pts[0])) containers[i].push_back(to_u32(k));
    }
  }
  std::vector<Class> cls(n, Class::Undecided);
  std::vector<size_t> owner(n, SIZE_MAX);
  std::unordered_map<uint32_t, size_t> solid_of;
  for (size_t i = 0; i < n; ++i) {
    if (loops[i].region && !loops[i].region->hole) {
      cls[i] = Class::Filled;
      solid_of.try_emplace(loops[i].region->index, i);
    }
  }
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
  std::stable_sort(undecided.begin(), undecided.end(),
                   [&](size_t a, size_t b) { return containers[a].size() < containers[b].size(); });
  for (size_t v : undecided) {
    if (containers[v].empty()) {
      cls[v] = Class::Filled;
      continue;
    }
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
  return {regions, origins};
}

}  // namespace

std::pair<doc::VectorNetwork, RegionOrigins> EditPath::network_and_origins() const {
  doc::VectorNetwork net;
  std::vector<Loop> loops;
  std::unordered_map<uint32_t, bool> linked;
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
      loop.edges.emplace_back(id, true);
    }
    if (!sp.closed) continue;
    loop.subpath = s;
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
  EditPath copy = *this;
  copy.normalize();
  std::optional<std::array<double, 4>> box = copy.rebox();
  if (!box) return std::nullopt;
  return std::tuple{copy.to_network(), (*box)[0], (*box)[1], (*box)[2], (*box)[3]};
}

void EditPath::write_into(doc::VectorNetwork& network) const {
  auto [fresh, origins] = network_and_origins();
  std::unordered_map<uint32_t, uint32_t> first_new;  // old region index -> new region number
  for (size_t r = 0; r < origins.size(); ++r) {
    if (origins[r]) first_new.try_emplace(*origins[r], to_u32(r + 1));
  }
  decltype(network.region_fills) carried;
  for (auto& [key, fills] : network.region_fills) {
    if (key == 0) continue;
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
  network.region_fills = std::move(carried);
}

}  // namespace pelm::geom
