// Building an icon layer: importing the icon's SVG, walking its tree and merging its vectors.
#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "editor/icons/layer.h"
#include "editor/import/svg/convert.h"
#include "editor/internal/round.h"

namespace pelm::editor::icons {

namespace {

using doc::ElementKind;

// The shortest decimal that reads back as the same number, never with an exponent.
std::string plain_number(double v) {
  // Handled first, because to_chars would spell NaN in lower case.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The longest fixed form has a sign, a leading "0." and some 325 decimals, so 400 characters are
  // enough and the error code needs no check.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

bool size_ok(double v) { return std::isfinite(v) && v > 0 && v <= MAX_ICON_SIZE; }

// Anything but a plain value counts as 0; collect refuses centred coordinates before it gets here.
double coord(const doc::Coord& c) {
  const auto* v = c.get_if<doc::Coord::Value>();
  return v ? v->value : 0;
}

// One leaf's part of the merged drawing: its fill strength and the region numbers it fills.
struct FillGroup {
  // Numbers in the merged network, counted from 1.
  std::vector<uint32_t> regions;
  double strength = 1;
};

// Filled leaf by leaf, so the groups stand in the order in which the leaves are drawn.
struct Merged {
  doc::VectorNetwork net;
  std::vector<FillGroup> groups;
  // Set once, by the first leaf that has a stroke.
  std::optional<doc::StrokeLayer> stroke;
};

// Empty if there is no solid fill; the leaf then adds its shape but no fill group.
std::optional<double> first_solid_alpha(const doc::Element& el) {
  for (const doc::FillLayer& f : el.fills)
    if (f.paint.is<doc::Paint::Solid>()) return alpha_of(f.paint);
  return std::nullopt;
}

// Appends the leaf's network to m under new numbers. On an error m is left half extended, so the
// caller must drop it, as build does.
std::expected<void, std::string> merge_leaf(const Leaf& leaf, const IconLook& look, Merged& m) {
  const doc::VectorNetwork& src = *leaf.element->kind.get_if<ElementKind::Vector>()->network;
  // The counts before anything is appended are the offsets for the new numbers.
  const uint32_t node_base = static_cast<uint32_t>(m.net.nodes.size());
  const uint32_t edge_base = static_cast<uint32_t>(m.net.edges.size());
  const uint32_t region_base = static_cast<uint32_t>(m.net.regions.size());
  // From the leaf's own numbers to the merged ones. A map is needed because the leaf's numbers
  // need not match their positions.
  std::unordered_map<uint32_t, uint32_t> nodes, edges;
  for (size_t i = 0; i < src.nodes.size(); ++i) {
    doc::VNode n = src.nodes[i];
    // The old index has to be recorded before the next line overwrites it.
    nodes.emplace(n.index, node_base + static_cast<uint32_t>(i));
    n.index = node_base + static_cast<uint32_t>(i);
    // Adding the leaf's offset puts all leaves into the icon's shared coordinates.
    n.x = internal::round4(n.x + leaf.x);
    n.y = internal::round4(n.y + leaf.y);
    m.net.nodes.push_back(std::move(n));
  }
  for (size_t i = 0; i < src.edges.size(); ++i) {
    doc::VEdge e = src.edges[i];
    const auto a = nodes.find(e.a), b = nodes.find(e.b);
    if (a == nodes.end() || b == nodes.end())
      return std::unexpected("the icon's path names a node it does not have");
    edges.emplace(e.id, edge_base + static_cast<uint32_t>(i));
    e.id = edge_base + static_cast<uint32_t>(i);
    e.a = a->second;
    e.b = b->second;
    m.net.edges.push_back(e);
  }
  FillGroup group;
  for (size_t i = 0; i < src.regions.size(); ++i) {
    doc::VRegion r = src.regions[i];
    // id is a reference, so the assignment below renumbers the region's edge in place.
    for (auto& [id, forward] : r.edges) {
      const auto e = edges.find(id);
      if (e == edges.end()) return std::unexpected("the icon's region names an edge it does not have");
      id = e->second;
    }
    // With two regions merged earlier, this leaf's first region gets 2 + 0 + 1 = 3. Holes are not
    // listed for filling but still use up a number.
    if (!r.hole) group.regions.push_back(region_base + static_cast<uint32_t>(i) + 1);
    m.net.regions.push_back(std::move(r));
  }
  if (const auto alpha = first_solid_alpha(*leaf.element)) {
    group.strength = *alpha * leaf.opacity;
    if (!group.regions.empty()) m.groups.push_back(std::move(group));
  }
  if (!m.stroke && !leaf.element->strokes.empty()) {
    doc::StrokeLayer s = leaf.element->strokes[0];
    // The colour comes from the look; of the icon's own stroke paint only the alpha is kept, or 1
    // if it has none.
    s.paint = with_alpha(look.paint, leaf.opacity * alpha_of(s.paint).value_or(1));
    // A width beyond the size limit is as good as none: the icon keeps its own.
    if (look.stroke && std::isfinite(*look.stroke) && *look.stroke > 0 &&
        *look.stroke <= MAX_ICON_SIZE)
      s.width = doc::StrokeWidth::Uniform{doc::Bound<double>{internal::round4(*look.stroke)}};
    m.stroke = std::move(s);
  }
  return {};
}

// The counter is passed by reference, so fills made for one layer get different ids.
doc::FillLayer fill_of(doc::Paint paint, uint64_t& next_id) {
  doc::FillLayer f;
  f.id = doc::Id{next_id++};
  f.paint = std::move(paint);
  return f;
}

void add_fills(const Merged& m, const IconLook& look, doc::Element& layer,
               doc::VectorNetwork& net) {
  if (m.groups.empty()) return;
  uint64_t next_id = 3;
  bool one = true;
  for (size_t i = 1; i < m.groups.size(); ++i)
    one = one && std::fabs(m.groups[i].strength - m.groups[i - 1].strength) <= 1e-6;
  if (one) {
    layer.fills.push_back(fill_of(with_alpha(look.paint, m.groups[0].strength), next_id));
    return;
  }
  for (const FillGroup& g : m.groups)
    for (uint32_t region : g.regions)
      net.region_fills.emplace_back(
          region, std::vector{fill_of(with_alpha(look.paint, g.strength), next_id)});
}

}  // namespace

// Uses its own stack, so a deep tree cannot exhaust the call stack. The leaves point into root,
// which must outlive them; on an error, leaves may already hold some entries.
std::expected<void, std::string> collect(const doc::Element& root, std::vector<Leaf>& leaves,
                                         std::pair<double, double> offset, double opacity) {
  std::vector<Leaf> work{{&root, offset.first, offset.second, opacity}};
  while (!work.empty()) {
    Leaf at = work.back();
    work.pop_back();
    const doc::Element& el = *at.element;
    if (el.position) {
      if (el.position->x.is<doc::Coord::Center>() || el.position->y.is<doc::Coord::Center>())
        return std::unexpected("the icon has a centred part");
      at.x += coord(el.position->x);
      at.y += coord(el.position->y);
    }
    const std::optional<double> rotation = el.rare->rotation;
    // Written as a negated comparison so that NaN also counts as a turn.
    if ((rotation && !(*rotation == 0)) || (el.flip && (el.flip->first || el.flip->second)))
      return std::unexpected("the icon has a turned part");
    if (el.opacity) at.opacity *= el.opacity->value;
    if (el.kind.is<ElementKind::Frame>() || el.kind.is<ElementKind::Group>()) {
      // Pushed last to first, so the first child is popped first and the leaves come out in
      // drawing order.
      for (size_t i = el.children.size(); i-- > 0;)
        work.push_back({&el.children[i], at.x, at.y, at.opacity});
    } else if (el.kind.is<ElementKind::Vector>()) {
      leaves.push_back(at);
    } else {
      return std::unexpected("the icon holds something other than paths");
    }
  }
  return {};
}

std::expected<doc::Element, std::string> build(const IconSource& source, const IconLook& look) {
  if (!size_ok(look.width) || !size_ok(look.height))
    return std::unexpected("an icon cannot be " + plain_number(look.width) + " × " +
                           plain_number(look.height));
  auto imported = import::import(source.svg(look.width, look.height), source.icon.name);
  if (!imported) return std::unexpected(std::move(imported.error()));
  // These point into imported->element, which therefore has to stay alive until the merge is done.
  std::vector<Leaf> leaves;
  if (auto r = collect(imported->element, leaves, {0, 0}, 1); !r)
    return std::unexpected(std::move(r.error()));
  if (leaves.empty()) return std::unexpected("the icon draws nothing");
  Merged m;
  for (const Leaf& leaf : leaves)
    if (auto r = merge_leaf(leaf, look, m); !r) return std::unexpected(std::move(r.error()));
  doc::Element layer(doc::Id{1}, ElementKind::Vector{});
  layer.name = source.icon.name;
  layer.size = doc::Size{doc::Dim::Fixed{internal::round4(look.width)},
                         doc::Dim::Fixed{internal::round4(look.height)}};
  // add_fills below reads only the groups of m, so the network can be moved out first. It also
  // writes region fills into net, so it must run before net goes into the layer.
  doc::VectorNetwork net = std::move(m.net);
  net.icon = source.icon.tag();
  net.closed = false;
  net.no_regions = net.regions.empty();
  add_fills(m, look, layer, net);
  if (m.stroke) layer.strokes.push_back(std::move(*m.stroke));
  layer.kind = ElementKind::Vector{doc::Box<doc::VectorNetwork>(std::move(net))};
  return layer;
}

}  // namespace pelm::editor::icons
