/*
 * Cuts or loosens the link between instances and masters. Detaching and unlinking go through
 * `clear_component`; freezing compares each layer with its source and stores the differences as
 * overrides. The tree walks keep their own work lists instead of recursing, so deep documents do
 * not exhaust the call stack. Where a `StateMap` is passed, a layer is entered in it before its
 * edit, because afterwards the former state is gone.
 */
#include "editor/component/detach.h"

#include <algorithm>
#include <optional>

#include "doc/bl/kind.h"
#include "doc/model/document.h"
#include "editor/component/cats.h"
#include "editor/component/data.h"
#include "editor/component/resolver.h"
#include "editor/component/structure.h"
#include "editor/session/index.h"

namespace pelm::editor::component {

namespace {

using K = doc::ElementKind;
using session::Comp;

bool carries_links(const doc::Element& el) {
  const doc::ComponentProps& c = component_of(el);
  return c.mref || c.ov || c.slot;
}

// The layers of the freeze work list: a layer, its source and the nested flag.
struct FreezeJob {
  doc::Element* layer;
  const doc::Element* source;
  bool nested;
};

void freeze_one(const FreezeJob& j, session::StateMap& before) {
  // Categories already overridden are taken out, so freezing a second time finds nothing new and
  // records neither a state nor an edit.
  const Cats fresh = differing(*j.layer, *j.source, j.nested).minus(overridden(*j.layer));
  if (fresh.empty()) return;
  session::enter(before, *j.layer);
  j.layer->edit([&](doc::Element& e) { with_overrides(e, fresh); });
}

}  // namespace

void detach_root(doc::Element& el) {
  if (const auto* inst = el.kind.get_if<K::Instance>()) {
    // The head is computed first because assigning `el.kind` destroys the payload that `inst`
    // points to.
    std::optional<doc::ElementKind> head = doc::bl::instance_parent_kind(*inst->instance);
    el.kind = head ? std::move(*head) : doc::ElementKind(K::Frame{});
  }
  clear_component(el, Removal::DetachRoot);
}

void unlink(doc::Element& el) { clear_component(el, Removal::UnlinkLayer); }

void unlink_nested(doc::Element& el) { clear_component(el, Removal::UnlinkNested); }

void unlink_pasted(doc::Element& root) {
  std::vector<doc::Element*> stack{&root};
  while (!stack.empty()) {
    doc::Element& e = *stack.back();
    stack.pop_back();
    const doc::ComponentProps& c = component_of(e);
    if (is_instance(e)) {
      // An instance that has only "ov" is left without an edit, since that list is its own.
      if (c.mref || c.slot) unlink_nested(e);
      continue;  // its children are its own mirrors
    }
    const std::optional<doc::Id> self = mref_id(e);
    // An `mref` naming the element's own id marks a master layer made in place. It keeps that link
    // and loses only its overrides.
    if (self && *self == e.id) {
      if (c.ov) clear_component(e, Removal::UnlinkOverrides);
    } else if (carries_links(e)) {
      unlink(e);
    }
    // Pushed last to first, so the first child is popped next and the walk runs in document order.
    // The stored pointers hold because no child list changes during the walk.
    for (size_t i = e.children.size(); i-- > 0;) stack.push_back(&e.children[i]);
  }
}

void freeze(doc::Element& layer, const doc::Element& source, bool nested, session::StateMap& before) {
  std::vector<FreezeJob> jobs{{&layer, &source, nested}};
  while (!jobs.empty()) {
    // Taken by value: the pushes below may move the list's storage.
    const FreezeJob j = jobs.back();
    jobs.pop_back();
    freeze_one(j, before);
    // Tested after `freeze_one`, so the slot layer itself is still frozen and only its children
    // are skipped.
    if (j.nested && is_slot(*j.source)) continue;  // slot content belongs to the instance
    const std::vector<MirrorChild> kids = source_children(*j.source);
    size_t from = 0;
    const size_t first = jobs.size();
    for (doc::Element& c : j.layer->children) {
      const std::optional<doc::Id> key = mref_id(c);
      if (!key) continue;
      // The search resumes after the previous match. With sources 2, 3, 4 and mirrors 2, 4, 3, the
      // first two match at 0 and 2; the search for 3 then starts at 3, finds nothing and ends the
      // loop. Children without `mref` are passed over and do not move the start.
      size_t at = from;
      while (at < kids.size() && kids[at].key != *key) ++at;
      if (at == kids.size()) break;
      jobs.push_back({&c, kids[at].child, true});
      from = at + 1;
    }
    // Turns only the jobs just added; those waiting from upper levels keep their place.
    std::reverse(jobs.begin() + static_cast<std::ptrdiff_t>(first), jobs.end());  // children in order
  }
}

void freeze_nested(doc::Document& doc, const doc::layout::Layout& layout, std::span<const doc::Id> ids,
                   session::StateMap& before) {
  if (ids.empty()) return;
  // One index serves all ids, because freezing adds overrides and keys but moves no element.
  const session::SceneIndex index = session::SceneIndex::shape_of(doc);
  if (index.nodes.empty()) return;
  for (doc::Id id : ids) {
    const std::optional<uint64_t> node = index.get(id);
    if (!node) continue;
    const Resolver r(doc, index, layout);
    const doc::Element* el = index.element(doc, *node);
    const doc::Instance* inst = el ? instance_of(*el) : nullptr;
    if (!inst || !is_local(*inst)) continue;
    const std::optional<uint64_t> src = r.source_of(*el);
    const doc::Element* master = src ? index.element(doc, *src) : nullptr;
    if (!master) continue;
    // The master lies in the same document as the layer being edited; the copy keeps the
    // comparison independent of those edits.
    const doc::Element copy = *master;
    freeze(*index.element_mut(doc, *node), copy, false, before);
  }
}

std::vector<doc::Id> nested_in(const session::SceneIndex& index, uint64_t node) {
  const auto& nodes = index.nodes;
  std::vector<doc::Id> out;
  // in_content[k] for node node + k: whether it lies in the instance's mirrored content.
  const uint64_t end = nodes[node].end;
  std::vector<char> in_content(end - node, 0);
  for (uint64_t n = node + 1; n < end; ++n) {
    // A parent comes before its children in the index, so its flag is already set. A slot counts
    // as content itself, but its children do not, and neither does anything below them. For 20 {
    // 21 { 22 }, slot 23 { 24 } } the result is 21 and 22.
    const uint64_t p = *nodes[n].parent;
    const bool inside = p == node || (in_content[p - node] && !nodes[p].comp.has(Comp::SLOT));
    in_content[n - node] = inside;
    if (inside && nodes[n].comp.has(Comp::INSTANCE)) out.push_back(nodes[n].id);
  }
  return out;
}

}  // namespace pelm::editor::component

namespace pelm::editor::command::edit {

bool detach_root(doc::Document& doc, const session::SceneIndex& index, session::StateMap& before, uint64_t node) {
  doc::Element* el = index.element_mut(doc, node);
  if (!el) return false;
  // The change is tried on a copy first, so an element with nothing to detach leaves no entry in
  // `before` and no edit.
  doc::Element copy = session::shallow(*el);
  component::detach_root(copy);
  if (session::same_content(copy, *el)) return false;
  session::enter(before, *el);
  el->edit([&](doc::Element& e) { session::write(e, copy); });
  return true;
}

}  // namespace pelm::editor::command::edit
