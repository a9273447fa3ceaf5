/*
 * Holds a scene as an ordered tree and changes it one delta at a time, refusing those that do not
 * fit. Nodes sit in a map keyed by id value, and each link is stored twice: as the parent in the
 * child's node and as an id in the parent's child list, or in top_ for elements without a parent.
 * The helpers for placing, detaching and erasing must keep both sides in step. Reading back
 * flattens the tree in pre-order, so two scenes can be compared as lists.
 */
#include "doc/delta/testing/mirror.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "doc/delta/appearance.h"

namespace pelm::doc::delta::testing {

bool operator==(const MirrorEntry& a, const MirrorEntry& b) {
  return a.id == b.id && a.parent == b.parent && a.index == b.index &&
         same(a.payload.matrix, b.payload.matrix) && same(a.payload.rect.w, b.payload.rect.w) &&
         same(a.payload.rect.h, b.payload.rect.h) && appearance(a.payload) == appearance(b.payload);
}

std::ostream& operator<<(std::ostream& os, const MirrorEntry& e) {
  os << e.id.to_string() << " under " << (e.parent ? e.parent->to_string() : "top") << " at "
     << e.index << ": " << debug_text(e.payload);
  return os;
}

// An unknown parent makes at() throw, so callers check that the parent is held before they ask for
// its list.
std::vector<Id>& SceneMirror::children_of(std::optional<Id> parent) {
  return parent ? nodes_.at(parent->value).children : top_;
}

// Climbs from parent to the top looking for id. The parent itself counts, so an element is inside
// itself; without a parent the answer is false.
bool SceneMirror::inside(Id id, std::optional<Id> parent) const {
  for (auto at = parent; at; at = nodes_.at(at->value).parent)
    if (*at == id) return true;
  return false;
}

// The id must be in its parent's list, since erase needs a real position. The node and its parent
// field stay as they were, so the caller must relink or erase the node next.
void SceneMirror::detach(Id id) {
  std::vector<Id>& list = children_of(nodes_.at(id.value).parent);
  list.erase(std::find(list.begin(), list.end(), id));
}

std::expected<void, std::string> SceneMirror::place(Id id, std::optional<Id> parent,
                                                    uint32_t index) {
  if (parent && !nodes_.contains(parent->value))
    return std::unexpected("unknown parent " + parent->to_string());
  // This must come before the element is detached: hung below itself, the subtree would form a
  // loop that no longer hangs from top_.
  if (inside(id, parent)) return std::unexpected("move of " + id.to_string() + " into itself");
  // Detaching first makes the index count without the element. In a list a, b, c, moving a to
  // index 2 leaves b, c and then gives b, c, a; index 3 would be refused.
  detach(id);
  std::vector<Id>& list = children_of(parent);
  if (index > list.size())
    return std::unexpected("index " + std::to_string(index) + " past the end for " +
                           id.to_string());
  list.insert(list.begin() + index, id);
  nodes_.at(id.value).parent = parent;
  return {};
}

// Leaves the parent's list alone, so detach must run first. The children are copied to the work
// list before their node is erased, because erasing destroys the list that names them.
void SceneMirror::erase_subtree(Id id) {
  std::vector<Id> work{id};
  while (!work.empty()) {
    const Id at = work.back();
    work.pop_back();
    auto it = nodes_.find(at.value);
    work.insert(work.end(), it->second.children.begin(), it->second.children.end());
    nodes_.erase(it);
  }
}

std::expected<void, std::string> SceneMirror::apply(const Delta& d) {
  if (const auto* u = d.get_if<Delta::Upsert>()) {
    if (u->parent && !nodes_.contains(u->parent->value))
      return std::unexpected("unknown parent " + u->parent->to_string());
    // A new element that names itself as parent has already been refused above, since its id is
    // not held yet. An index equal to the list's size appends.
    if (!nodes_.contains(u->id.value)) {
      std::vector<Id>& list = children_of(u->parent);
      if (u->index > list.size()) return std::unexpected("index past the end for a new element");
      list.insert(list.begin() + u->index, u->id);
      nodes_.emplace(u->id.value, Node{*u->payload, u->parent, {}});
      return {};
    }
    // For a held id the payload is replaced and the element moves like a Reparent; its children
    // stay with it.
    nodes_.at(u->id.value).payload = *u->payload;
    return place(u->id, u->parent, u->index);
  }
  if (const auto* del = d.get_if<Delta::Delete>()) {
    if (!nodes_.contains(del->id.value))
      return std::unexpected("delete of unknown " + del->id.to_string());
    detach(del->id);
    erase_subtree(del->id);
    return {};
  }
  if (const auto* r = d.get_if<Delta::Reparent>()) {
    if (!nodes_.contains(r->id.value))
      return std::unexpected("move of unknown " + r->id.to_string());
    return place(r->id, r->parent, r->index);
  }
  if (const auto* t = d.get_if<Delta::Transform>()) {
    auto it = nodes_.find(t->id.value);
    if (it == nodes_.end()) return std::unexpected("transform of unknown " + t->id.to_string());
    it->second.payload.matrix = t->matrix;
    return {};
  }
  if (const auto* c = d.get_if<Delta::Camera>()) {
    camera_ = *c;
    return {};
  }
  if (const auto* v = d.get_if<Delta::Viewport>()) {
    viewport_ = *v;
    return {};
  }
  if (const auto* img = d.get_if<Delta::Image>()) {
    // Checked before storing, so a refused image leaves earlier bytes under the same id in place.
    if (!image_bytes_complete(*img)) return std::unexpected("raw image shorter than its size");
    images_[img->id] = img->bytes;
    return {};
  }
  // The tree is emptied, but images, camera and viewport are kept.
  nodes_.clear();  // Clear
  top_.clear();
  return {};
}

// Deltas before the refused one stay applied; the reason names its position counted from 0.
std::expected<void, std::string> SceneMirror::apply(std::span<const Delta> deltas) {
  for (size_t i = 0; i < deltas.size(); ++i)
    if (auto r = apply(deltas[i]); !r)
      return std::unexpected("delta " + std::to_string(i) + ": " + r.error());
  return {};
}

SceneMirror SceneMirror::of(std::span<const Delta> deltas) {
  SceneMirror m;
  if (auto r = m.apply(deltas); !r) {
    std::fprintf(stderr, "scene mirror: %s\n", r.error().c_str());
    std::abort();
  }
  return m;
}

std::vector<MirrorEntry> SceneMirror::entries() const {
  std::vector<MirrorEntry> out;
  out.reserve(nodes_.size());
  std::vector<std::pair<Id, uint32_t>> stack;
  // Pushed last to first, so that the first element is popped first. With a and b on top and c
  // under a, the result is a, c, b with indices 0, 0, 1.
  for (size_t i = top_.size(); i-- > 0;) stack.emplace_back(top_[i], static_cast<uint32_t>(i));
  while (!stack.empty()) {
    const auto [id, index] = stack.back();
    stack.pop_back();
    const Node& n = nodes_.at(id.value);
    out.push_back(MirrorEntry{id, n.parent, index, n.payload});
    for (size_t i = n.children.size(); i-- > 0;)
      stack.emplace_back(n.children[i], static_cast<uint32_t>(i));
  }
  return out;
}

const ElementPayload* SceneMirror::payload(Id id) const {
  auto it = nodes_.find(id.value);
  return it == nodes_.end() ? nullptr : &it->second.payload;
}

const std::vector<uint8_t>* SceneMirror::image(ImageId id) const {
  auto it = images_.find(id);
  return it == images_.end() ? nullptr : &it->second;
}

}  // namespace pelm::doc::delta::testing
