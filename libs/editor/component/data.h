// Component data as the component code reads and writes it: the instance payload and component
// properties of an element, the free-instance rule, and the row keys that clearing component
// properties removes from an element's kept key order.
//
//   if (const doc::Instance* inst = instance_of(el)) follow(inst->master);
//   if (is_free(index, node)) sync(node);
//   clear_component(el, Removal::UnlinkLayer);   // drops "mref", "ov", "slot" and their keys
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "doc/model/element.h"

namespace pelm::editor::session {
struct SceneIndex;
}

namespace pelm::editor::component {

// The instance payload of `el`, or null when `el` is not an instance.
const doc::Instance* instance_of(const doc::Element& el);
// The component properties of `el` (all unset when it has none).
const doc::ComponentProps& component_of(const doc::Element& el);
// Whether `el` is a slot; whether it is an instance.
bool is_slot(const doc::Element& el);
bool is_instance(const doc::Element& el);
// An instance whose master is on this page and in no library.
bool is_local(const doc::Instance& inst);

// Whether the instance at `node` is free: walking up from its parent, a slot comes before any
// instance, or the top is reached with no instance on the way. Slot content is free again.
bool is_free(const session::SceneIndex& index, uint64_t node);

// The operations that clear component properties, each with the row keys it removes.
enum class Removal : uint8_t {
  DetachRoot,        // "at", "ov", "mref", "projds"; the caller replaces the kind
  UnlinkLayer,       // "mref", "ov", "slot"
  UnlinkNested,      // "mref", "slot"
  UnlinkOverrides,   // "ov"
};

std::span<const std::string_view> removed_keys(Removal r);

// Removes every occurrence of each of `keys` from the element's kept key order; other keys keep
// their order.
void remove_keys(doc::Element& el, std::span<const std::string_view> keys);

// Clears the properties of `r` and removes its keys, through the element edit.
void clear_component(doc::Element& el, Removal r);

}  // namespace pelm::editor::component
