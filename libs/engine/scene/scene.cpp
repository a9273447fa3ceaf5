/*
 * Applies deltas to a tree of elements and tells the caller through Applied how much must be
 * redone. Nodes live in numbered slots and refer to their parent and children by slot, while ids
 * maps element ids to slots; the node table, ids, roots and the child lists must change together.
 * Text and path results arrive later and are accepted only while the version they were made for is
 * still current. Image bytes are counted by the elements that use them, and unused ones are kept
 * up to a budget.
 */
#include "engine/scene/scene.h"

#include <algorithm>
#include <bit>
#include <string>

#include "base/entropy.h"
#include "base/splitmix64.h"
#include "engine/log/log.h"
#include "engine/paths/path_look.h"

namespace pelm::engine {
namespace {

using doc::delta::Delta;

// Marks a text look that came back from a worker as a new appearance for key-bound caches.
constexpr uint64_t TEXT_RESULT_MARK = 0x7e571a1d00000000ULL;
// Stands in for the key of a path look when the worker built no paths.
constexpr uint64_t NO_PATHS_KEY = 0x9a7b;

std::string hex(doc::Id id) { return id.to_string(); }

// Removes `slot` from `list`, searching from the end; a missing entry is not an error.
void erase_from_end(std::vector<uint32_t>& list, uint32_t slot) {
  // base() of a reverse iterator points one past its element, so it is advanced first to erase the
  // element that was found. In {5, 7, 9}, searching for 7 would otherwise erase 9.
  auto it = std::find(list.rbegin(), list.rend(), slot);
  if (it != list.rend()) list.erase(std::next(it).base());
}

}  // namespace

// The seed differs between instances, so nothing may rely on the iteration order of a container
// using this hash.
SeededHash::SeededHash() : seed(base::random_u64()) {}

size_t SeededHash::operator()(uint64_t v) const {
  base::SplitMix64 m{v ^ seed};
  return size_t(m.next());
}

Scene::Scene(text::fonts::Fonts f) : fonts(std::move(f)) {}
Scene::Scene() : Scene(text::fonts::Fonts::bundled()) {}

std::optional<uint32_t> Scene::slot_of(doc::Id id) const {
  auto it = ids.find(id);
  if (it == ids.end()) return std::nullopt;
  return it->second;
}

// Tries each kind of delta in turn. Whatever matches none of them ends in clear(), so a new kind
// must be tested before that last line.
Applied Scene::apply(const Delta& d, Log& log) {
  if (const auto* u = d.get_if<Delta::Upsert>()) return upsert(u->id, u->parent, u->index, *u->payload, log);
  if (const auto* r = d.get_if<Delta::Delete>()) return remove(r->id, log);
  if (const auto* r = d.get_if<Delta::Reparent>()) return reparent(*r, log);
  if (const auto* t = d.get_if<Delta::Transform>()) {
    auto it = ids.find(t->id);
    if (it == ids.end()) {
      log.error("delta: transform of unknown element " + hex(t->id));
      return {Applied::Ignored{}};
    }
    // Only the matrix changes; the look and its version stay, and results still being worked on
    // remain valid.
    nodes[it->second]->transform = t->matrix;
    return {Applied::Patch{it->second}};
  }
  if (const auto* c = d.get_if<Delta::Camera>()) return {Applied::Camera{c->x, c->y, c->zoom}};
  if (const auto* v = d.get_if<Delta::Viewport>()) return {Applied::Viewport{v->w, v->h, v->scale}};
  if (const auto* img = d.get_if<Delta::Image>()) return store_image(*img);
  return clear();
}

// Falls back to the roots when the parent's slot is out of range or empty, so a caller that must
// not touch the roots has to check the parent first.
std::vector<uint32_t>& Scene::list_of(std::optional<uint32_t> parent) {
  if (parent && *parent < nodes.size() && nodes[*parent]) return nodes[*parent]->children;
  return roots;
}

// Unlinks the element from its parent's list, then frees its whole subtree with an explicit stack,
// so deep trees do not use up the call stack.
Applied Scene::remove(doc::Id id, Log& log) {
  auto it = ids.find(id);
  if (it == ids.end()) {
    log.error("delta: delete of unknown element " + hex(id));
    return {Applied::Ignored{}};
  }
  const uint32_t s = it->second;
  erase_from_end(list_of(nodes[s]->parent), s);
  nodes[s]->parent.reset();
  std::vector<uint32_t> stack{s};
  while (!stack.empty()) {
    const uint32_t slot = stack.back();
    stack.pop_back();
    if (slot >= nodes.size() || !nodes[slot]) continue;
    // The node is moved out before its slot is emptied, because its children and payload are still
    // needed below.
    Node n = std::move(*nodes[slot]);
    nodes[slot].reset();
    ids.erase(n.id);
    free_slots.push_back(slot);
    stack.insert(stack.end(), n.children.begin(), n.children.end());
    reference_images(*n.payload, -1);
  }
  // Trimmed once, after the whole subtree has let go of its images.
  trim_images();
  return {Applied::Rebuild{}};
}

ParentSlot Scene::resolve_parent(doc::Id id, std::optional<doc::Id> parent, Log& log) const {
  if (!parent) return {ParentSlot::Root, 0};
  auto it = ids.find(*parent);
  if (it != ids.end()) return {ParentSlot::Under, it->second};
  log.error("delta: element " + hex(id) + " placed under unknown parent " + hex(*parent));
  return {ParentSlot::Unknown, 0};
}

bool Scene::inside_subtree(uint32_t slot, uint32_t candidate) const {
  if (candidate == slot) return true;
  // Bounded by the node count, so a corrupted parent chain cannot loop forever.
  for (size_t steps = 0; steps <= nodes.size(); ++steps) {
    const Node* n = node(candidate);
    if (!n || !n->parent) return false;
    if (*n->parent == slot) return true;
    candidate = *n->parent;
  }
  // A chain longer than the node count must contain a loop. Answering true makes reparent refuse
  // the move.
  return true;
}

Applied Scene::reparent(const Delta::Reparent& r, Log& log) {
  auto it = ids.find(r.id);
  if (it == ids.end()) {
    log.error("delta: reparent of unknown element " + hex(r.id));
    return {Applied::Ignored{}};
  }
  // Both refusals come before place, so an ignored delta leaves the tree as it was.
  const ParentSlot p = resolve_parent(r.id, r.parent, log);
  if (p.kind == ParentSlot::Unknown) return {Applied::Ignored{}};
  if (p.kind == ParentSlot::Under && inside_subtree(it->second, p.slot)) {
    log.error("delta: reparenting " + hex(r.id) + " under its own subtree");
    return {Applied::Ignored{}};
  }
  place(it->second, p, r.index);
  return {Applied::Rebuild{}};
}

// The node leaves its old list before it is inserted, so the index counts the list without it:
// moving a to index 1 in {a, b, c} gives {b, a, c}. An index past the end appends.
void Scene::place(uint32_t a, ParentSlot parent, uint32_t index) {
  Node& n = *nodes[a];
  const bool same = parent.kind == ParentSlot::Root ? !n.parent
                                                   : (n.parent && *n.parent == parent.slot);
  if (same) {
    const std::vector<uint32_t>& now = list_of(n.parent);
    if (index < now.size() && now[index] == a) return;
  }
  // With a parent that no longer exists, list_of would return the roots, and the search would run
  // in the wrong list.
  if (!n.parent || node(*n.parent)) erase_from_end(list_of(n.parent), a);
  n.parent.reset();
  if (parent.kind == ParentSlot::Under) {
    if (!node(parent.slot)) return;
    std::vector<uint32_t>& kids = nodes[parent.slot]->children;
    kids.insert(kids.begin() + std::min<size_t>(index, kids.size()), a);
    n.parent = parent.slot;
  } else {
    roots.insert(roots.begin() + std::min<size_t>(index, roots.size()), a);
  }
}

// Image references are released while the payloads still exist. The version counter is not reset,
// so renew does not hand out an earlier number again.
Applied Scene::clear() {
  for (const std::optional<Node>& n : nodes)
    if (n) reference_images(*n->payload, -1);
  nodes.clear();
  free_slots.clear();
  ids.clear();
  roots.clear();
  looks.clear();
  trim_images();
  return {Applied::Rebuild{}};
}

// A slot can be reused and a look replaced while a worker runs, so a result needs a live node, the
// same version and the flag chosen by the caller still set.
Node* Scene::accepting(uint32_t slot, uint64_t v, bool Look::*pending) {
  if (slot >= nodes.size() || !nodes[slot]) return nullptr;
  Node& n = *nodes[slot];
  if (n.look.version != v || !(n.look.*pending)) return nullptr;
  return &n;
}

// One counter serves the whole scene, so two looks renewed here do not share a number.
void Scene::renew(Node& n) { n.look.version = ++version; }

bool Scene::set_text(uint32_t slot, uint64_t v, TextLook text) {
  Node* n = accepting(slot, v, &Look::text_pending);
  if (!n) return false;
  n->look.text = std::move(text);
  n->look.text_pending = false;
  renew(*n);
  n->look.look_key ^= TEXT_RESULT_MARK;
  return true;
}

bool Scene::set_paths(uint32_t slot, uint64_t v, std::shared_ptr<const PathLook> paths) {
  Node* n = accepting(slot, v, &Look::paths_pending);
  if (!n) return false;
  n->look.paths_pending = false;
  n->look.paths_token.reset();
  renew(*n);
  // The key is read before the pointer is moved into the look below.
  const uint64_t k = paths ? paths->key : NO_PATHS_KEY;
  // The rotation makes the order of changes count, and keeps two equal keys in a row from
  // cancelling out as they would with XOR alone.
  n->look.look_key = std::rotl(n->look.look_key, 7) ^ k;
  n->look.path_look = std::move(paths);
  return true;
}

// Ends the wait without a result: the look, its version and its key stay as they are.
bool Scene::drop_text(uint32_t slot, uint64_t v) {
  Node* n = accepting(slot, v, &Look::text_pending);
  if (!n) return false;
  n->look.text_pending = false;
  return true;
}

bool Scene::drop_paths(uint32_t slot, uint64_t v) {
  Node* n = accepting(slot, v, &Look::paths_pending);
  if (!n) return false;
  n->look.paths_pending = false;
  n->look.paths_token.reset();
  return true;
}

// Images: bytes stay while a live element references them; the others are kept, least recently
// referenced first out, only within the budget, which is enforced whenever elements let go of
// images.

Applied Scene::store_image(Delta::Image img) {
  const doc::delta::ImageId id = img.id;
  auto old = images.find(id);
  // An idle image being replaced gives back its old size first, since the new size is added below.
  // Going from 100 to 40 bytes thus changes the total by -60.
  if (old != images.end() && idle_at_.contains(id)) unreferenced_bytes_ -= old->second.bytes->size();
  StoredImage stored{std::make_shared<const std::vector<uint8_t>>(std::move(img.bytes)), img.width,
                     img.height, img.format};
  const size_t size = stored.bytes->size();
  images.insert_or_assign(id, std::move(stored));
  if (!image_refs_.contains(id)) {
    if (auto at = idle_at_.find(id); at != idle_at_.end()) {
      // Splicing makes the image the most recent one and keeps the iterator stored in idle_at_
      // valid.
      idle_images_.splice(idle_images_.end(), idle_images_, at->second);
    } else {
      idle_at_.emplace(id, idle_images_.insert(idle_images_.end(), id));
    }
    // Not trimmed here: the element that uses the image may follow it in the same batch.
    unreferenced_bytes_ += size;
  }
  return {Applied::Image{id}};
}

// Only the sign of step matters. An image listed twice in a payload counts twice, so the same
// payload must be used for releasing as for taking.
void Scene::reference_images(const doc::delta::ElementPayload& p, int step) {
  for (const doc::delta::ImageRef& ref : p.images) {
    if (step > 0) {
      if (++image_refs_[ref.id] == 1) referenced(ref.id);
    } else if (auto it = image_refs_.find(ref.id); it != image_refs_.end() && --it->second == 0) {
      image_refs_.erase(it);
      unreferenced(ref.id);
    }
  }
}

void Scene::referenced(doc::delta::ImageId id) {
  auto at = idle_at_.find(id);
  if (at == idle_at_.end()) return;
  idle_images_.erase(at->second);
  idle_at_.erase(at);
  if (auto img = images.find(id); img != images.end()) unreferenced_bytes_ -= img->second.bytes->size();
}

void Scene::unreferenced(doc::delta::ImageId id) {
  auto img = images.find(id);
  if (img == images.end()) {
    image_paths.erase(id);  // no bytes to keep: nothing to remember either
    return;
  }
  // Joins the end of the list as the most recent; the caller trims afterwards.
  idle_at_.emplace(id, idle_images_.insert(idle_images_.end(), id));
  unreferenced_bytes_ += img->second.bytes->size();
}

void Scene::trim_images() {
  // Drops the oldest first until the total fits; a total equal to the budget stays. With a budget
  // of 100 and idle sizes 60, 30 and 40, only the 60 goes.
  while (unreferenced_bytes_ > image_budget_ && !idle_images_.empty()) {
    const doc::delta::ImageId id = idle_images_.front();
    idle_images_.pop_front();
    idle_at_.erase(id);
    if (auto img = images.find(id); img != images.end()) {
      unreferenced_bytes_ -= img->second.bytes->size();
      images.erase(img);
    }
    image_paths.erase(id);
  }
}

void Scene::set_image_budget(size_t bytes) {
  image_budget_ = bytes;
  trim_images();
}

}  // namespace pelm::engine
