/*
 * Carries one stack entry, named by its place in the first usable element, over to the other
 * selected elements. Ids become node positions through `lookup_nodes`, which keeps order and
 * repeats so that later results line up with the ids by position. The two mapping functions start
 * from a result filled with the caller's index, compare the stacks of all targets, and rewrite
 * indices after every comparison has held. An early return therefore hands back the caller's index
 * for each node, not a half-mapped list. The session is read, not changed.
 */
#include "editor/command/stack_address.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "editor/props/stacks.h"

namespace pelm::editor::command {

using session::EditorError;
using session::EditorResult;
using session::Kind;
using session::Session;

namespace {

const doc::Element* element_of(const Session& s, uint64_t node) { return s.index.element(s.document, node); }

}  // namespace

// `Line` is the one kind where this and `has_strokes` disagree: it takes strokes but no fills.
bool has_fills(Kind k) { return k != Kind::Group && k != Kind::Mask && k != Kind::Line && k != Kind::Directive; }
bool has_strokes(Kind k) { return k != Kind::Group && k != Kind::Mask && k != Kind::Directive; }
// Inner effects are stored among the fills, so a kind without fills has no place for them.
bool has_inner_effects(Kind k) { return has_fills(k); }
bool has_outer_effects(Kind k) { return k != Kind::Directive; }

EditorResult<std::vector<uint64_t>> lookup_nodes(const Session& s, std::span<const doc::Id> ids) {
  std::vector<uint64_t> out;
  out.reserve(ids.size());
  for (doc::Id id : ids) {
    const auto n = s.index.get(id);
    // One unknown id fails the whole lookup; skipping it would shift the later nodes out of step
    // with `ids`.
    if (!n) return std::unexpected(EditorError::NoElement{id});
    out.push_back(*n);
  }
  return out;
}

std::vector<uint64_t> distinct(std::vector<uint64_t> nodes) {
  std::unordered_set<uint64_t> seen;
  seen.reserve(nodes.size());
  // `insert` reports false for a value already in the set, so the first occurrence stays and later
  // ones go. The set is captured by reference, so copies the algorithm makes of the predicate
  // still share it.
  std::erase_if(nodes, [&](uint64_t n) { return !seen.insert(n).second; });
  return nodes;
}

EditorResult<std::vector<uint64_t>> stack_nodes(const Session& s, std::span<const doc::Id> ids,
                                                const props::PaintStack& stack) {
  auto nodes = lookup_nodes(s, ids);
  if (!nodes) return nodes;
  const bool strokes = stack.is_strokes();
  std::erase_if(*nodes, [&](uint64_t n) {
    const Kind k = s.index.nodes[n].kind;
    // Any stack that is not strokes, region fills included, is judged by the fill rule.
    return strokes ? !has_strokes(k) : !has_fills(k);
  });
  return distinct(std::move(*nodes));
}

std::vector<std::pair<uint64_t, uint64_t>> fill_indices(const Session& s, std::span<const uint64_t> nodes,
                                                        uint64_t index) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  out.reserve(nodes.size());
  for (uint64_t n : nodes) out.emplace_back(n, index);
  const doc::Element* first = nullptr;
  std::optional<uint64_t> row;
  for (uint64_t n : nodes) {
    if (!has_fills(s.index.nodes[n].kind)) continue;
    const doc::Element* e = element_of(s, n);
    if (!e) continue;
    if (!first) {
      first = e;
      // The row is worked out once, on the first element that can have fills. If index 2 is row 1
      // there and another element stores row 1 at index 1, that element's pair ends up with 1.
      row = props::stacks::paint_row(*e, index);
      if (!row) return out;
    } else if (!props::stacks::same_fills(*first, *e)) {
      return out;
    }
  }
  if (!first) return out;
  // `row` holds a value here, since a missing row returned above. Nodes without fills, without an
  // element or without that row keep the caller's index.
  for (auto& [n, i] : out) {
    if (!has_fills(s.index.nodes[n].kind)) continue;
    if (const doc::Element* e = element_of(s, n))
      if (const auto mapped = props::stacks::paint_index(*e, *row)) i = *mapped;
  }
  return out;
}

std::vector<std::pair<uint64_t, props::EffectSlot>> effect_slots(const Session& s, std::span<const uint64_t> nodes,
                                                                 bool inner, uint16_t index) {
  const props::EffectSlot given{static_cast<uint16_t>(inner ? 1 : 0), index};
  std::vector<std::pair<uint64_t, props::EffectSlot>> out;
  out.reserve(nodes.size());
  for (uint64_t n : nodes) out.emplace_back(n, given);
  // Outer effects need no mapping: each node gets the same slot in its effect list.
  if (!inner) return out;
  const doc::Element* first = nullptr;
  uint64_t rank = 0;
  for (uint64_t n : nodes) {
    if (s.index.nodes[n].kind == Kind::Directive) continue;
    const doc::Element* e = element_of(s, n);
    if (!e) continue;
    if (!first) {
      first = e;
      if (index >= e->fills.size() || !props::stacks::is_effect_like(e->fills[index].paint)) return out;
      // The rank counts the effect-like fills before `index`. With fills solid, inner, blur and
      // index 2 the rank is 1; an element storing inner, solid, solid, blur then gets index 3.
      for (size_t i = 0; i < index; ++i) rank += props::stacks::is_effect_like(e->fills[i].paint) ? 1 : 0;
    } else if (!props::stacks::same_effects(*first, *e)) {
      return out;
    }
  }
  if (!first) return out;
  for (auto& [n, slot] : out) {
    if (s.index.nodes[n].kind == Kind::Directive) continue;
    const doc::Element* e = element_of(s, n);
    if (!e) continue;
    uint64_t seen = 0;
    for (size_t i = 0; i < e->fills.size(); ++i) {
      if (!props::stacks::is_effect_like(e->fills[i].paint)) continue;
      // `seen` is compared before it grows, so rank 0 matches the first effect-like fill.
      if (seen++ != rank) continue;
      // Positions that do not fit the 16-bit slot stay unaddressed.
      if (i <= std::numeric_limits<uint16_t>::max()) slot.index = static_cast<uint16_t>(i);
      break;
    }
  }
  return out;
}

EditorResult<std::vector<std::pair<doc::Id, props::PropPath>>> resolve_path(const Session& s,
                                                                            std::span<const doc::Id> ids,
                                                                            const props::PropPath& path) {
  auto nodes = lookup_nodes(s, ids);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  std::vector<std::pair<doc::Id, props::PropPath>> out;
  out.reserve(ids.size());
  for (doc::Id id : ids) out.emplace_back(id, path);
  if (const auto* fill = std::get_if<props::FillAt>(&path.payload); fill && path.kind == props::PathCase::Fill) {
    // `nodes` keeps repeats, so `mapped[i]`, `out[i]` and `ids[i]` all belong to the same id.
    // Running `distinct` first would break this pairing.
    const auto mapped = fill_indices(s, *nodes, fill->index);
    for (size_t i = 0; i < out.size(); ++i)
      if (mapped[i].second <= std::numeric_limits<uint16_t>::max())
        std::get<props::FillAt>(out[i].second.payload).index = static_cast<uint16_t>(mapped[i].second);
  } else if (const auto* fx = std::get_if<props::EffectAt>(&path.payload); fx && is_inner(fx->slot)) {
    const auto mapped = effect_slots(s, *nodes, true, fx->slot.index);
    for (size_t i = 0; i < out.size(); ++i) std::get<props::EffectAt>(out[i].second.payload).slot = mapped[i].second;
  }
  return out;
}

// The stored parent is a position in the same table, so `nodes` must be the whole node table and
// not a slice of it.
uint8_t here_parent(std::span<const session::Node> nodes, uint64_t node) {
  const auto& parent = nodes[node].parent;
  return parent ? static_cast<uint8_t>(nodes[*parent].kind) : uint8_t{255};
}

bool stacks_differ(const Session& s, std::span<const uint64_t> nodes, StackPart part) {
  const doc::Element* first = nullptr;
  for (uint64_t n : nodes) {
    // Nodes without an element are passed over, so a list with fewer than two elements reports no
    // difference.
    const doc::Element* e = element_of(s, n);
    if (!e) continue;
    if (!first) {
      first = e;
      continue;
    }
    const bool same = part == StackPart::Fills     ? props::stacks::same_fills(*first, *e)
                      : part == StackPart::Strokes ? props::stacks::same_strokes(*first, *e)
                                                   : props::stacks::same_effects(*first, *e);
    if (!same) return true;
  }
  return false;
}

}  // namespace pelm::editor::command
