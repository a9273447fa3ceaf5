/*
 * Reads component data from elements and clears it again. Each `Removal` stands for a set of
 * properties and a list of row keys; `clear_component` resets the properties and passes the list
 * to `remove_keys` within one element edit, so data and kept key order change together.
 */
#include "editor/component/data.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "editor/session/index.h"

namespace pelm::editor::component {

// The pointer leads into the payload held by `el`; replacing `el.kind` can leave it dangling.
const doc::Instance* instance_of(const doc::Element& el) {
  const auto* k = el.kind.get_if<doc::ElementKind::Instance>();
  return k ? &*k->instance : nullptr;
}

const doc::ComponentProps& component_of(const doc::Element& el) { return *el.rare->component; }

bool is_slot(const doc::Element& el) { return component_of(el).slot; }
bool is_instance(const doc::Element& el) { return el.kind.is<doc::ElementKind::Instance>(); }

bool is_local(const doc::Instance& inst) { return !inst.library && !inst.canvas; }

// Starts at the parent, so a slot flag on the node itself does not count. The slot test comes
// first: an ancestor that is both slot and instance makes the node free.
bool is_free(const session::SceneIndex& index, uint64_t node) {
  for (auto up = index.nodes[node].parent; up; up = index.nodes[*up].parent) {
    const session::Comp c = index.nodes[*up].comp;
    if (c.has(session::Comp::SLOT)) return true;
    if (c.has(session::Comp::INSTANCE)) return false;
  }
  return true;
}

namespace {

// These lists must agree with the resets in `clear_component`. "no-projds" has no reset of its own
// there; it goes along with `projds`.
constexpr std::array<std::string_view, 5> DETACH_ROOT{"at", "ov", "mref", "projds", "no-projds"};
constexpr std::array<std::string_view, 3> UNLINK_LAYER{"mref", "slot", "ov"};
constexpr std::array<std::string_view, 2> UNLINK_NESTED{"mref", "slot"};
constexpr std::array<std::string_view, 1> UNLINK_OVERRIDES{"ov"};

}  // namespace

std::span<const std::string_view> removed_keys(Removal r) {
  switch (r) {
    case Removal::DetachRoot: return DETACH_ROOT;
    case Removal::UnlinkLayer: return UNLINK_LAYER;
    case Removal::UnlinkNested: return UNLINK_NESTED;
    case Removal::UnlinkOverrides: return UNLINK_OVERRIDES;
  }
  return {};
}

void remove_keys(doc::Element& el, std::span<const std::string_view> keys) {
  auto listed = [&](std::string_view k) { return std::ranges::find(keys, k) != keys.end(); };
  if (std::ranges::none_of(el.keys, listed)) return;
  std::vector<std::string> kept;
  kept.reserve(el.keys.size());
  // Copies the strings, since the views belong to the key list that is replaced below.
  for (std::string_view k : el.keys)
    if (!listed(k)) kept.emplace_back(k);
  el.keys = doc::KeyList(kept);
}

void clear_component(doc::Element& el, Removal r) {
  el.edit([r](doc::Element& e) {
    // A listed key is enough to go on even without stored component data, so a stray key is still
    // removed.
    if (!e.rare->component.stored() && std::ranges::none_of(e.keys, [&](std::string_view k) {
          return std::ranges::find(removed_keys(r), k) != removed_keys(r).end();
        }))
      return;
    doc::ComponentProps& c = e.rare.mut().component.mut();
    switch (r) {
      case Removal::DetachRoot:
        c.at.reset(), c.ov.reset(), c.mref.reset(), c.projds.reset();
        break;
      case Removal::UnlinkLayer:
        c.mref.reset(), c.ov.reset(), c.slot = false;
        break;
      case Removal::UnlinkNested:
        c.mref.reset(), c.slot = false;
        break;
      case Removal::UnlinkOverrides:
        c.ov.reset();
        break;
    }
    remove_keys(e, removed_keys(r));
  });
}

}  // namespace pelm::editor::component
