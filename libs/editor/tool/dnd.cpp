// The drop rules shared by the canvas move and the layers panel.
#include "editor/tool/dnd.h"

#include <algorithm>

#include "editor/session/session.h"
#include "editor/structure/structure.h"
#include "editor/tool/internal/common.h"

namespace pelm::editor::tool {
namespace {

using session::Kind;

// These kinds are looked through when searching for the container an element belongs to.
bool wrapper(Kind k) { return k == Kind::Group || k == Kind::Mask || k == Kind::Boolean; }

// The walk starts at the parent, so the node's own kind plays no part. A rectangle in a group in a
// frame yields the frame; with nothing but wrappers above it, the result is none.
std::optional<doc::Id> container_of(const session::SceneIndex& index, uint64_t node) {
  for (auto p = index.nodes[node].parent; p; p = index.nodes[*p].parent)
    if (!wrapper(index.nodes[*p].kind)) return index.nodes[*p].id;
  return std::nullopt;
}

}  // namespace

// `can_take_moved` reads `s.index` with node numbers taken from `index`, so both must number the
// same scene when this is called. The height and masters are gathered first because the frame
// search at the end depends on them.
MovedSet moved_set(const session::Session& s, const session::SceneIndex& index,
                   std::span<const uint64_t> nodes) {
  MovedSet m;
  m.ids.reserve(nodes.size());
  for (uint64_t n : nodes) {
    const session::Node& node = index.nodes[n];
    m.ids.push_back(node.id);
    m.containers.push_back(container_of(index, n));
    m.in_flow.push_back(node.in_flow);
    if (structure::place_in(s, n) == structure::Place::InsideInstance) m.in_instance = true;
    // One pass over the subtree: its height and the masters of the instances in it.
    for (uint64_t i = n; i < node.end; ++i) {
      const session::Node& d = index.nodes[i];
      // Depths are unsigned, but a node in the subtree is never shallower than its root, so the
      // difference cannot wrap. A leaf gives 0.
      m.height = std::max(m.height, d.depth - node.depth);
      if (d.kind == Kind::Instance && s.hooks && s.hooks->master_of)
        if (const doc::Element* el = index.element(s.document, i))
          if (const auto master = s.hooks->master_of(s, *el))
            if (*master < index.nodes.size()) m.masters.push_back(index.nodes[*master].id);
    }
  }
  // Sorting brings equal ids together for `unique`, so several instances of one master cost a
  // single cycle check per frame.
  std::ranges::sort(m.masters);
  const auto [first, last] = std::ranges::unique(m.masters);
  m.masters.erase(first, last);
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (uint64_t n : nodes) spans.emplace_back(n, index.nodes[n].end);
  std::ranges::sort(spans);
  // Finds the last span starting at or before `i` and tests its exclusive end. With spans [3, 6)
  // and [9, 12), node 5 is inside and node 7 is not. This relies on no moved node lying within
  // another, since only one span is looked at.
  const auto moved = [&](uint64_t i) {
    auto it = std::ranges::upper_bound(spans, i, {}, &std::pair<uint64_t, uint64_t>::first);
    return it != spans.begin() && i < std::prev(it)->second;
  };
  // Counting down puts later nodes, which are in front, first in the list.
  for (uint64_t i = index.nodes.size(); i-- > 0;) {
    const session::Node& n = index.nodes[i];
    if (n.kind != Kind::Frame && n.kind != Kind::AutoLayout) continue;
    if (n.hidden || n.locked || moved(i) || !can_take_moved(s, i, m)) continue;
    m.frames.emplace_back(i, n.id);
  }
  return m;
}

bool within_nesting(uint64_t depth, uint64_t height) {
  // The moved root lands at depth + 1 and its deepest element at depth + 1 + height, which must
  // stay below the limit. A frame at depth 3 taking a subtree of height 2 reaches depth 6 and
  // needs a limit of at least 7.
  return depth + 2 + height <= structure::MAX_DEPTH;
}

bool can_take_moved(const session::Session& s, uint64_t node, const MovedSet& moved) {
  const session::Node& n = s.index.nodes[node];
  if (!within_nesting(n.depth, moved.height)) return false;
  if (structure::place_in(s, node) == structure::Place::InsideInstance &&
      !n.comp.has(session::Comp::SLOT))
    return false;
  // Without the hook no cycle is looked for, and masters no longer in the scene are skipped.
  if (!moved.masters.empty() && s.hooks && s.hooks->would_cycle)
    for (doc::Id master : moved.masters)
      if (const auto m = s.index.get(master))
        if (s.hooks->would_cycle(s, *m, node)) return false;
  return true;
}

// Uses the child now at `slot` as an anchor and returns its index at the press. If A, B, C were
// the children and A has been dragged out, slot 1 is C, whose index at the press is 2. A target
// unknown at the press keeps the slot as it is.
uint64_t slot_at_press(const session::SceneIndex& now, const session::SceneIndex& at_press,
                       uint64_t target, uint64_t slot) {
  const session::Node& t = now.nodes[target];
  const auto then = at_press.get(t.id);
  if (!then) return slot;
  if (slot < t.children.size()) {
    const session::Node& child = now.nodes[t.children[slot]];
    // A child that had another parent at the press cannot serve as an anchor; the result is then
    // the end of the child list, as it is for a slot past the last child.
    if (const auto c = at_press.get(child.id); c && at_press.nodes[*c].parent == then)
      return at_press.nodes[*c].slot;
  }
  return at_press.nodes[*then].children.size();
}

std::vector<uint64_t> flow_line(const session::SceneIndex& index, uint64_t target,
                                std::span<const doc::Id> moved) {
  std::vector<doc::Id> sorted(moved.begin(), moved.end());
  std::ranges::sort(sorted);
  std::vector<uint64_t> out;
  for (uint64_t c : index.nodes[target].children) {
    const session::Node& n = index.nodes[c];
    if (n.in_flow && !std::ranges::binary_search(sorted, n.id)) out.push_back(c);
  }
  return out;
}

std::array<geom::Pt, 2> insertion_line(const session::SceneIndex& index, const doc::Document& page,
                                       uint64_t target, uint64_t slot,
                                       std::span<const uint64_t> flowing) {
  const session::Node& frame = index.nodes[target];
  bool vertical = false;
  if (const doc::Element* el = index.element(page, target))
    if (const auto* al = el->kind.get_if<doc::ElementKind::AutoLayout>())
      vertical = al->layout->direction == doc::Axis::Vertical;
  const auto main = [&](const session::LocalBox& b) { return vertical ? b.y : b.x; };
  const auto main_end = [&](const session::LocalBox& b) {
    return vertical ? b.y + b.h : b.x + b.w;
  };
  const auto next = std::ranges::find_if(
      flowing, [&](uint64_t c) { return index.nodes[c].slot >= slot; });
  // These defaults serve an empty frame: a line at its start edge across its full extent.
  double at = 0, lo = 0, hi = vertical ? frame.width : frame.height;
  const auto span = [&](uint64_t c) {
    const auto& b = index.nodes[c].local_box;
    lo = vertical ? b.x : b.y;
    hi = vertical ? b.x + b.w : b.y + b.h;
  };
  // Must come first, because the next branch reads `flowing.back()`.
  if (flowing.empty()) {
    at = 0;
  } else if (next == flowing.end()) {
    at = main_end(index.nodes[flowing.back()].local_box) + 2;
    span(flowing.back());
  } else if (next == flowing.begin()) {
    at = main(index.nodes[*next].local_box) - 2;
    span(*next);
  } else {
    const auto& b = index.nodes[*next].local_box;
    const auto& a = index.nodes[*std::prev(next)].local_box;
    // If b starts before a on the main axis, the flow has wrapped, and a midpoint would fall
    // between unrelated places, so the line goes 2 before b. Otherwise it is centred in the gap: a
    // ending at 40 and b starting at 50 give 45.
    at = main(b) < main(a) ? main(b) - 2 : (main_end(a) + main(b)) / 2;
    span(*next);
  }
  const geom::Pt p0 = vertical ? geom::Pt{lo, at} : geom::Pt{at, lo};
  const geom::Pt p1 = vertical ? geom::Pt{hi, at} : geom::Pt{at, hi};
  // The points are in the frame's own space until here; its world matrix makes the line follow a
  // rotated frame.
  return {internal::apply(frame.world, p0.x, p0.y), internal::apply(frame.world, p1.x, p1.y)};
}

}  // namespace pelm::editor::tool
