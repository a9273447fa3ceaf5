// `run_selection`: the nine selection kinds. They change only the selection; the answer asks
// for the overlay and the layer rows when the selection really changed.
#include <algorithm>

#include "editor/command/execute.h"

namespace pelm::editor::command {
namespace {

using session::EditorError;
using session::EditorResult;
using session::Session;
using session::Update;

EditorResult<void> check_all(const Session& s, std::span<const doc::Id> ids) {
  for (doc::Id id : ids)
    if (!s.index.get(id)) return std::unexpected(EditorError::NoElement{id});
  return {};
}

// Hidden, locked and directive elements are not picked by the bulk selection kinds.
bool pickable(const session::Node& n) {
  return !n.hidden && !n.locked && n.kind != session::Kind::Directive;
}

// The node list a sibling or select-all walk looks at: the parent's children, or the top level.
const std::vector<uint64_t>& siblings_of(const Session& s, std::optional<uint64_t> node) {
  if (node)
    if (const auto parent = s.index.nodes[*node].parent) return s.index.nodes[*parent].children;
  return s.index.roots;
}

std::optional<uint64_t> first_selected(const Session& s) {
  if (s.selection.ids.empty()) return std::nullopt;
  return s.index.get(s.selection.ids.front());
}

std::vector<doc::Id> ids_of(const Session& s, const std::vector<uint64_t>& nodes) {
  std::vector<doc::Id> out;
  for (uint64_t n : nodes)
    if (pickable(s.index.nodes[n])) out.push_back(s.index.nodes[n].id);
  return out;
}

// The sibling after (or before) the last selected element, front-most first.
std::optional<doc::Id> sibling(const Session& s, bool next) {
  std::optional<uint64_t> anchor;
  if (!s.selection.ids.empty()) anchor = s.index.get(s.selection.ids.back());
  const std::vector<uint64_t>& all = siblings_of(s, anchor);
  std::vector<uint64_t> candidates;
  for (size_t i = all.size(); i-- > 0;)
    if (all[i] == anchor || pickable(s.index.nodes[all[i]])) candidates.push_back(all[i]);
  if (candidates.empty()) return std::nullopt;
  const size_t n = candidates.size();
  const auto at = anchor ? std::ranges::find(candidates, *anchor) : candidates.end();
  size_t pick = 0;
  if (at == candidates.end()) {
    pick = next ? 0 : n - 1;
  } else {
    const size_t j = static_cast<size_t>(at - candidates.begin());
    pick = next ? (j + 1) % n : (j + n - 1) % n;
  }
  return s.index.nodes[candidates[pick]].id;
}

// Whether the selection changed, or an error.
EditorResult<bool> change(Session& s, const Command& c) {
  session::Selection& sel = s.selection;
  if (const auto* p = std::get_if<Select>(&c.v)) {
    if (auto r = check_all(s, p->ids); !r) return std::unexpected(std::move(r.error()));
    return sel.set(p->ids);
  }
  if (const auto* p = std::get_if<SelectAdd>(&c.v)) {
    if (auto r = check_all(s, p->ids); !r) return std::unexpected(std::move(r.error()));
    return sel.add(p->ids);
  }
  if (const auto* p = std::get_if<Deselect>(&c.v)) return sel.remove(p->ids);
  if (const auto* p = std::get_if<SelectToggle>(&c.v)) {
    if (!s.index.get(p->id)) return std::unexpected(EditorError::NoElement{p->id});
    if (!sel.remove(p->id)) sel.add(p->id);
    return true;
  }
  if (std::holds_alternative<SelectAll>(c.v))
    return sel.set(ids_of(s, siblings_of(s, first_selected(s))));
  if (std::holds_alternative<SelectNone>(c.v)) {
    if (sel.ids.empty()) return false;
    return sel.set(std::span<const doc::Id>());
  }
  if (std::holds_alternative<SelectChildren>(c.v)) {
    std::vector<doc::Id> out;
    for (doc::Id id : sel.ids)
      if (const auto i = s.index.get(id)) {
        std::vector<doc::Id> kids = ids_of(s, s.index.nodes[*i].children);
        out.insert(out.end(), kids.begin(), kids.end());
      }
    return !out.empty() && sel.set(out);
  }
  if (std::holds_alternative<SelectParent>(c.v)) {
    std::vector<doc::Id> out;
    for (doc::Id id : sel.ids)
      if (const auto i = s.index.get(id))
        if (const auto p = s.index.nodes[*i].parent) {
          const doc::Id pid = s.index.nodes[*p].id;
          if (std::ranges::find(out, pid) == out.end()) out.push_back(pid);
        }
    return !out.empty() && sel.set(out);
  }
  if (const auto* p = std::get_if<SelectSibling>(&c.v)) {
    const auto pick = sibling(s, p->next);
    return pick && sel.set(*pick);
  }
  return false;
}

}  // namespace

EditorResult<Update> run_selection(Session& s, const Command& c) {
  auto changed = change(s, c);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (!*changed) return Update{};
  s.after_select();
  Update u{{}, false, true, true};
  // Text or node editing ends when the selection is no longer exactly the edited element; the
  // selection this command reached is then set again (ending node editing may change it).
  const std::optional<doc::Id> edited = s.text_element ? s.text_element : s.node_edit;
  if (edited && !(s.selection.ids.size() == 1 && s.selection.ids.front() == *edited)) {
    const std::vector<doc::Id> reached = s.selection.ids;
    u.merge(s.end_modes());
    if (s.selection.set(reached)) s.after_select();
  }
  return u;
}

}  // namespace pelm::editor::command
