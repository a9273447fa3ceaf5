/*
 * Picks the outline for an element kind and gathers its fills, stroke source, caps and closed
 * flag. element_geom dispatches to one helper per family: boxes leave the stroke absent, ellipses
 * and lines take theirs from ready geometry, and vector networks go through vector_stroke. Cap
 * pairs are listed in the order of the stroked subpaths, so each helper must add exactly one pair
 * per open outline it strokes.
 */
#include "geom/shape/outline.h"

#include "geom/shape/arc.h"

namespace pelm::geom {

namespace {

using Kind = doc::ElementKind;

ElementGeom box_geom(const Radii& radii, double w, double h) {
  ElementGeom g;
  if (std::optional<Path> p = box_path(radii, w, h)) g.fills.push_back(std::move(*p));
  // Set even when box_path yields nothing, so a box of bad size is empty but still counts as
  // closed.
  g.closed = true;
  return g;
}

// The element's cap for one end when it sets one, else `fallback`.
Cap cap_or(const ModelCaps& caps, bool start, Cap fallback) {
  // Both levels are optional: the element may have no pair at all, or a pair with just one end
  // set. A cap explicitly set to None still wins over the fallback.
  if (!caps) return fallback;
  const std::optional<doc::Cap>& c = start ? caps->first : caps->second;
  return c ? cap_from_model(*c) : fallback;
}

ElementGeom circle_geom(const std::optional<doc::Arc>& arc, bool ring, const ModelCaps& caps,
                        double w, double h, double ratio) {
  std::optional<CircleGeom> c = circle_geometry(arc, ring, w, h, ratio);
  if (!c) return {};
  ElementGeom g;
  if (c->fill) g.fills.push_back(std::move(*c->fill));
  StrokeSource src{std::move(c->stroke), {}};
  // Closed outlines leave the list empty, so the element's caps have no effect on them.
  if (c->open) src.caps.push_back({cap_or(caps, true, Cap::None), cap_or(caps, false, Cap::None)});
  g.stroke = std::move(src);
  g.closed = !c->open;
  return g;
}

ElementGeom line_geom(const ModelCaps& caps, const std::optional<LineGeom>& line) {
  if (!line) return {};
  ElementGeom g;
  if (line->fill) g.fills.push_back(*line->fill);
  const Cap start = line->cap_start.value_or(Cap::None);
  // Without a default start cap the line's cap_end is ignored too, so an Arrow there has no effect
  // unless cap_start holds a value, even None.
  const Cap end = line->cap_start ? line->cap_end : Cap::None;
  StrokeSource src{line->path, {}};
  const size_t n = line->path.subpaths().size();
  src.caps.assign(n, {cap_or(caps, true, start), cap_or(caps, false, end)});
  g.stroke = std::move(src);
  g.closed = false;
  return g;
}

ElementGeom vector_geom(const doc::VectorNetwork& network, const ModelCaps& caps) {
  const VectorGeom vg(network);
  ElementGeom g;
  g.fills = vg.fill_shapes();
  g.closed = true;
  if (std::optional<std::pair<StrokeSource, bool>> s = vector_stroke(vg, caps)) {
    g.stroke = std::move(s->first);
    g.closed = s->second;
  }
  return g;
}

// The cap text written on node `index`, parsed; none when the node or its text is missing.
std::optional<Cap> node_cap(const Net& net, uint32_t index) {
  const auto it = net.node_map.find(index);
  if (it == net.node_map.end() || !it->second->cap) return std::nullopt;
  return cap_from_str(*it->second->cap);
}

}  // namespace

std::optional<std::pair<StrokeSource, bool>> vector_stroke(const VectorGeom& geom,
                                                           const ModelCaps& caps) {
  std::optional<EdgeGraph> graph = geom.edge_graph();
  if (!graph) return std::nullopt;
  Cap fallback = Cap::None;
  // The first node with cap text decides for the whole network, even if it lies inside a chain and
  // is no open end itself.
  for (const doc::VNode& n : geom.network().nodes) {
    if (n.cap) {
      fallback = cap_from_str(*n.cap);
      break;
    }
  }
  const std::vector<uint32_t> leaves = geom.leaves();
  const std::optional<uint32_t> first =
      leaves.empty() ? std::nullopt : std::optional{leaves.front()};
  const std::optional<uint32_t> last = leaves.empty() ? std::nullopt : std::optional{leaves.back()};
  StrokeSource src{std::move(graph->path), {}};
  for (const Chain& c : graph->chains) {
    if (!c.stroked) continue;
    if (c.closed) {
      // A closed chain still takes a slot, so the pairs after it stay matched to their own chains.
      src.caps.push_back({Cap::None, Cap::None});
      continue;
    }
    // Without leaves `first` is empty and equals no node index, so the element's cap is not used.
    const bool elem_start = c.start == first && caps && caps->first;
    const bool elem_end = c.end == last && caps && caps->second;
    // The fallback applies only if the node has no cap text; text that parses to None stays None.
    const Cap start = elem_start ? cap_from_model(*caps->first)
                                 : node_cap(geom.net(), c.start).value_or(fallback);
    const Cap end =
        elem_end ? cap_from_model(*caps->second) : node_cap(geom.net(), c.end).value_or(fallback);
    src.caps.push_back({start, end});
  }
  return std::pair{std::move(src), !graph->open};
}

ElementGeom element_geom(const doc::ElementKind& kind, const Radii& radii,
                         const std::optional<doc::Arc>& arc, bool ring, const ModelCaps& caps,
                         const std::optional<LineGeom>& line, double w, double h, double ratio) {
  if (kind.is<Kind::Frame>() || kind.is<Kind::AutoLayout>() || kind.is<Kind::Rect>() ||
      kind.is<Kind::Instance>() || kind.is<Kind::Clone>()) {
    return box_geom(radii, w, h);
  }
  if (const auto* other = kind.get_if<Kind::Other>()) {
    // An unknown head draws as a box, but "line" gives the empty default, whose closed flag is
    // false.
    return other->head() == "line" ? ElementGeom{} : box_geom(radii, w, h);
  }
  if (kind.is<Kind::Circle>()) return circle_geom(arc, ring, caps, w, h, ratio);
  if (kind.is<Kind::Line>()) return line_geom(caps, line);
  if (const auto* v = kind.get_if<Kind::Vector>()) return vector_geom(*v->network, caps);
  // Group, Text, Svg, Mask, Boolean, Directive.
  return {};
}

}  // namespace pelm::geom
