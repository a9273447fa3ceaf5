/*
 * Edits the paint layers of regions in vector networks: adding, replacing or converting, moving,
 * removing and duplicating them. Each command first turns its ids into target vectors with
 * region_nodes, which also rejects a region none of them has, and then changes the lists picked by
 * lists_mut inside edit, so the earlier state can be recorded in the caller's state map. An index
 * past the end of a list skips that list without an error, so one command can span vectors with
 * different numbers of layers.
 */
#include "editor/command/region_fills.h"

#include <algorithm>

#include "editor/command/execute.h"
#include "editor/command/set_props.h"
#include "editor/command/stack_address.h"
#include "editor/props/stacks.h"

namespace pelm::editor::command {

using session::EditorError;
using session::EditorResult;
using session::Session;
using session::StateMap;
using P = doc::Paint;

namespace region_fills {

// Returns pointers into net.region_fills, which hold until an entry is added or removed there. For
// a single region without an entry, create inserts an empty list before the first larger number,
// keeping ascending order: region 3 lands between 1 and 4. When no single region is addressed,
// create has no effect and just the existing lists are returned.
std::vector<std::vector<doc::FillLayer>*> lists_mut(doc::VectorNetwork& net, const props::Regions& regions,
                                                    bool create) {
  std::vector<std::vector<doc::FillLayer>*> out;
  const auto* one = std::get_if<props::Regions::One>(&regions.v);
  if (one && create && std::ranges::none_of(net.region_fills, [&](const auto& e) { return e.first == one->region; })) {
    const auto at = std::ranges::find_if(net.region_fills, [&](const auto& e) { return e.first > one->region; });
    net.region_fills.insert(at, {one->region, {}});
  }
  for (auto& entry : net.region_fills)
    if (!one || entry.first == one->region) out.push_back(&entry.second);
  return out;
}

// Removes the addressed lists that an edit has emptied and keeps those that were empty before it.
// The lengths are matched by position, so they must be taken before the edit, with no entry added
// or removed in between.
void drop_emptied(Entries& entries, const props::Regions& regions,
                  std::span<const std::pair<uint32_t, size_t>> lengths) {
  const auto* one = std::get_if<props::Regions::One>(&regions.v);
  Entries kept;
  kept.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const bool addressed = !one || entries[i].first == one->region;
    const bool was_full = i < lengths.size() && lengths[i].second != 0;
    if (addressed && was_full && entries[i].second.empty()) continue;
    kept.push_back(std::move(entries[i]));
  }
  entries = std::move(kept);
}

}  // namespace region_fills

namespace {

constexpr std::string_view NO_REGION = "a region the vector does not have";
constexpr std::string_view NO_SOURCE = "that paint kind without a source";

doc::VectorNetwork* network_of(doc::Element& e) {
  auto* v = e.kind.get_if<doc::ElementKind::Vector>();
  return v ? &*v->network : nullptr;
}
const doc::VectorNetwork* network_of(const doc::Element& e) {
  const auto* v = e.kind.get_if<doc::ElementKind::Vector>();
  return v ? &*v->network : nullptr;
}

// The addressed lists of a vector without creating any; a missing region counts as one empty list.
std::vector<std::vector<doc::FillLayer>> lists_of(const doc::Element& e, const props::Regions& regions) {
  // Works on a copy because lists_mut may insert the missing entry. The network is dereferenced
  // unchecked, so the element must be a vector, which region_nodes ensures.
  doc::VectorNetwork copy = *network_of(e);
  std::vector<std::vector<doc::FillLayer>> out;
  for (auto* l : region_fills::lists_mut(copy, regions, std::holds_alternative<props::Regions::One>(regions.v)))
    out.push_back(*l);
  return out;
}

// Compares each list with the first one found, across vectors and regions alike. A vector lacking
// an entry for the one addressed region counts as an empty list, so it differs from a vector that
// has a fill there. With fewer than two lists nothing differs.
bool regions_differ(const Session& s, std::span<const uint64_t> nodes, const props::Regions& regions) {
  std::optional<std::vector<doc::FillLayer>> first;
  for (uint64_t n : nodes) {
    const doc::Element* e = s.index.element(s.document, n);
    if (!e) continue;
    for (auto& list : lists_of(*e, regions)) {
      if (!first) {
        first = std::move(list);
        continue;
      }
      if (!std::ranges::equal(*first, list, props::stacks::fill_eq)) return true;
    }
  }
  return false;
}

// Kinds 0 to 7 are cast straight to the enum, so its order must match the numbers callers pass.
props::stacks::PaintClass class_of(uint8_t kind) {
  return kind <= 7 ? static_cast<props::stacks::PaintClass>(kind) : props::stacks::PaintClass::Other;
}

// Runs `change` on every addressed list (never creating one) of every target.
template <class F>
void each_list(Session& s, StateMap& before, std::span<const uint64_t> nodes, const props::Regions& r, F&& change) {
  // The target's position k is passed on so that a caller can pick ids per vector; it repeats for
  // each list of the same vector.
  for (size_t k = 0; k < nodes.size(); ++k)
    edit(s, before, nodes[k], [&](doc::Element& e) {
      doc::VectorNetwork* net = network_of(e);
      if (!net) return;
      for (auto* list : region_fills::lists_mut(*net, r, false)) change(k, *list);
    });
}

}  // namespace

EditorResult<std::vector<uint64_t>> region_nodes(const Session& s, std::span<const doc::Id> ids,
                                                 const props::Regions& regions) {
  auto nodes = lookup_nodes(s, ids);
  if (!nodes) return nodes;
  std::erase_if(*nodes, [&](uint64_t n) { return s.index.nodes[n].kind != session::Kind::Vector; });
  // An id given twice must not have its vector edited twice.
  std::vector<uint64_t> out = distinct(std::move(*nodes));
  const auto* one = std::get_if<props::Regions::One>(&regions.v);
  if (!one) return out;
  const auto has_region = [&](uint64_t n) {
    const doc::Element* e = s.index.element(s.document, n);
    const doc::VectorNetwork* net = e ? network_of(*e) : nullptr;
    // Region numbers count from 1, so a network with three regions accepts 1 to 3.
    return net && net->regions.size() >= one->region;
  };
  // Zero needs its own test, because has_region would hold for it on any network. With no vectors
  // among the targets, none_of is true and a single region is refused as well.
  if (one->region == 0 || std::ranges::none_of(out, has_region))
    return std::unexpected(EditorError::NotAvailable{NO_REGION});
  // One vector having the region is enough; the others are dropped from the targets.
  std::erase_if(out, [&](uint64_t n) { return !has_region(n); });
  return out;
}

EditorResult<void> add_region_fill(Session& s, const AddPaint& c, const props::Regions& r, StateMap& before) {
  auto nodes = region_nodes(s, c.ids, r);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  // Decided before the first edit, since the loop below changes the very lists being compared.
  const bool mixed = regions_differ(s, *nodes, r);
  const std::vector<doc::Id> fresh = layer_ids(s, nodes->size());
  for (size_t k = 0; k < nodes->size(); ++k) {
    // Ids are handed out from the back: of three, the first vector takes fresh[2] and the last
    // fresh[0]. The lists of one vector share its id.
    const doc::Id id = fresh[fresh.size() - 1 - k];
    edit(s, before, (*nodes)[k], [&](doc::Element& e) {
      doc::VectorNetwork* net = network_of(e);
      if (!net) return;
      const auto lists = region_fills::lists_mut(*net, r, true);
      const bool filled = std::ranges::any_of(lists, [](const auto* l) { return !l->empty(); });
      // Without a given paint, a layer added over existing fills is black at 0.2, so those below
      // still show through; on empty or mixed lists it is a plain light grey.
      P paint = c.paint ? *c.paint
                : !mixed && filled
                    ? P{P::Solid{doc::ColorSpec::Hex{doc::Color{0, 0, 0, 255}}, doc::Bound<double>{0.2}}}
                    : P{P::Solid{doc::ColorSpec::Hex{doc::Color{217, 217, 217, 255}}, std::nullopt}};
      for (auto* list : lists) {
        // Differing lists are replaced rather than extended, so the targets end up with the same
        // single paint.
        if (mixed) list->clear();
        list->push_back(doc::FillLayer{id, std::nullopt, paint, false, std::nullopt});
      }
    });
  }
  return {};
}

EditorResult<void> set_region_paint(Session& s, std::span<const doc::Id> ids, uint64_t index, const props::Regions& r,
                                    const doc::Paint* paint, std::optional<uint8_t> kind, StateMap& before) {
  auto nodes = region_nodes(s, ids, r);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  // A trial conversion on copies: if any addressed layer cannot become this kind, the command
  // fails here, before a single vector has been edited.
  if (kind) {
    for (uint64_t n : *nodes) {
      const doc::Element* e = s.index.element(s.document, n);
      if (!e) continue;
      doc::VectorNetwork copy = *network_of(*e);
      for (auto* list : region_fills::lists_mut(copy, r, false))
        if (index < list->size() && !props::stacks::convert_paint((*list)[index].paint, class_of(*kind)))
          return std::unexpected(EditorError::NotAvailable{NO_SOURCE});
    }
  }
  each_list(s, before, *nodes, r, [&](size_t, std::vector<doc::FillLayer>& list) {
    if (index >= list.size()) return;
    doc::Paint& at = list[index].paint;
    // A given paint takes precedence. Without one, kind must be set, as it is dereferenced
    // unchecked.
    if (paint)
      at = *paint;
    else if (auto converted = props::stacks::convert_paint(at, class_of(*kind)))
      at = std::move(*converted);
  });
  return {};
}

EditorResult<void> move_region_fill(Session& s, const MovePaint& c, const props::Regions& r, StateMap& before) {
  auto nodes = region_nodes(s, c.ids, r);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  each_list(s, before, *nodes, r, [&](size_t, std::vector<doc::FillLayer>& list) {
    // Both positions are checked against the full list. After the erase, c.to is at most the new
    // length, so the insert stays in range, and c.to is the layer's final place: moving 0 to 2 in
    // A, B, C gives B, C, A.
    if (c.from >= list.size() || c.to >= list.size() || c.from == c.to) return;
    doc::FillLayer layer = std::move(list[c.from]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(c.from));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(c.to), std::move(layer));
  });
  return {};
}

EditorResult<void> remove_region_fill(Session& s, const RemovePaint& c, const props::Regions& r, StateMap& before) {
  auto nodes = region_nodes(s, c.ids, r);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  for (uint64_t n : *nodes)
    edit(s, before, n, [&](doc::Element& e) {
      doc::VectorNetwork* net = network_of(e);
      if (!net) return;
      // Taken before the erase so that drop_emptied can tell a list emptied here from one that was
      // already empty. This step runs once per vector after its lists are edited, which each_list
      // has no place for.
      std::vector<std::pair<uint32_t, size_t>> lengths;
      lengths.reserve(net->region_fills.size());
      for (const auto& [number, list] : net->region_fills) lengths.emplace_back(number, list.size());
      for (auto* list : region_fills::lists_mut(*net, r, false))
        if (c.index < list->size()) list->erase(list->begin() + static_cast<std::ptrdiff_t>(c.index));
      // Rebuilds region_fills, so the list pointers from the loop above no longer hold after it.
      region_fills::drop_emptied(net->region_fills, r, lengths);
    });
  return {};
}

EditorResult<void> duplicate_region_fill(Session& s, const DuplicatePaint& c, const props::Regions& r,
                                         StateMap& before) {
  auto nodes = region_nodes(s, c.ids, r);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  // Two ids per vector, for the copied layer and for copy_fill's second id, again from the back:
  // with two vectors the first takes fresh[3] and fresh[2], the second fresh[1] and fresh[0].
  const std::vector<doc::Id> fresh = layer_ids(s, 2 * nodes->size());
  each_list(s, before, *nodes, r, [&](size_t k, std::vector<doc::FillLayer>& list) {
    if (c.index >= list.size()) return;
    const doc::Id id = fresh[fresh.size() - 1 - 2 * k];
    const doc::Id param_id = fresh[fresh.size() - 2 - 2 * k];
    // The copy goes directly after its original, so layers further on shift by one.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(c.index) + 1, copy_fill(list[c.index], id, param_id));
  });
  return {};
}

}  // namespace pelm::editor::command
