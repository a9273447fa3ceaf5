#include "editor/session/session.h"

#include <algorithm>

#include "doc/layout/compute.h"
#include "editor/session/replay.h"
#include "editor/session/state.h"
#include "editor/session/tree.h"

namespace pelm::editor::session {

namespace {

bool structural(const std::vector<Step>& steps) {
  return std::ranges::any_of(steps, [](const Step& s) {
    return std::holds_alternative<Step::Put>(s.v) || std::holds_alternative<Step::Take>(s.v);
  });
}

// Writes states back into their elements, found through `index`.
void write_back(doc::Document& doc, const SceneIndex& index, const StateMap& states) {
  for (const auto& [id, state] : states) {
    const auto i = index.get(id);
    doc::Element* el = i ? index.element_mut(doc, *i) : nullptr;
    if (el && state) write(*el, *state);
  }
}

}  // namespace

bool refused_during_gesture(uint8_t k) {
  switch (k) {
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 29:
    case 47:
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 56:
    case 57:
    case 58:
    case 61:
    case 63:
    case 66:
      return true;
    default:
      return false;
  }
}

Session Session::open(doc::Document doc, std::shared_ptr<doc::layout::TextMeasurer> measurer,
                      std::shared_ptr<const Hooks> hooks) {
  Session s;
  s.document = std::move(doc);
  s.measurer = std::move(measurer);
  s.hooks = std::move(hooks);
  s.layout = doc::layout::compute_resumable(s.document, *s.measurer).first;
  s.index = SceneIndex::build(s.document, s.layout);
  return s;
}

StateMap Session::states_of(const std::vector<doc::Id>& ids) const {
  StateMap out;
  for (doc::Id id : ids)
    if (const Node* n = index.node_of(id))
      if (const doc::Element* el =
              index.element(document, static_cast<uint64_t>(n - index.nodes.data())))
        enter(out, *el);
  return out;
}

std::vector<doc::Id> Session::drop_returned(const StateMap& states) const {
  std::vector<doc::Id> out;
  for (const auto& [id, state] : states) {
    const auto i = index.get(id);
    const doc::Element* el = i ? index.element(document, *i) : nullptr;
    if (el && state && same_content(*state, *el)) out.push_back(id);
  }
  return out;
}

void Session::install_styles(const StylesChange& change, bool after) {
  if (auto next = design_systems.with_files(change.texts(after))) design_systems = std::move(*next);
}

// A failed command: its structural steps are replayed backwards first, so that the tree has the
// shape the index was built from again, then the touched states and the fit go back.
void Session::restore_failed(std::vector<Step>& steps, StateMap& touched,
                             const std::optional<Step>& fit) {
  fit_scratch.clear();
  component_scratch.clear();
  ++edit_generation;
  if (!steps.empty()) {
    const Replayed r = replay(
        document, steps, Direction::Backwards, nullptr,
        [this](const StylesChange& c, bool after) {
          install_styles(c, after);
          return true;
        },
        edit_generation);
    if (r.misplaced) notice = std::string(MISPLACED_NOTICE);
  }
  write_back(document, index, touched);
  if (fit) {
    ++edit_generation;
    write_back(document, index, std::get<Step::States>(fit->v).before);
  }
}

EditorResult<Update> Session::execute_at(Command cmd, Instant now) {
  const uint8_t k = cmd.kind;
  if (k <= KIND_LAST_SELECT) return hooks->run_selection(*this, cmd);
  if (txn_open && refused_during_gesture(k))
    return std::unexpected(EditorError{EditorError::TransactionOpen{}});

  std::optional<Coalesce> key;
  if (k == KIND_NUDGE) {
    Coalesce::Nudge n{selection.ids};
    std::ranges::sort(n.ids);
    key = Coalesce{std::move(n)};
  } else if (k == KIND_EDIT_TEXT && text_session && text_element &&
             cmd.text_element == text_element) {
    key = Coalesce{Coalesce::TextEditing{*text_element, *text_session}};
  }
  std::vector<doc::Id> selection_before = selection.ids;
  fit_scratch.clear();
  component_scratch.clear();

  std::vector<doc::Id> hugging;
  for (const auto& [id, offset] : layout.hug_offsets) hugging.push_back(id);
  std::ranges::sort(hugging);
  std::optional<Step> fit = hooks->fit_legacy ? hooks->fit_legacy(*this, hugging) : std::nullopt;

  StateMap touched;
  std::vector<Step> steps;
  if (auto ok = hooks->mutate(*this, cmd, touched, steps); !ok) {
    restore_failed(steps, touched, fit);
    selection.set(selection_before);
    return std::unexpected(std::move(ok.error()));
  }
  if (hooks->fit_touched) hooks->fit_touched(*this, touched, steps);

  // The legacy fit joins the command's entry: before its structural steps, else merged into its
  // states (the fit came first, so its before-states win).
  std::optional<StateMap> fit_after;
  if (fit) {
    auto& fs = std::get<Step::States>(fit->v);
    if (structural(steps)) {
      steps.insert(steps.begin(), std::move(*fit));
    } else {
      for (auto& [id, s] : fs.before) touched.insert_or_assign(id, std::move(s));
      fit_after = std::move(fs.after);
    }
  }
  if (hooks->component_pass) {
    const bool propagate = k != KIND_UPDATE_COMPONENTS && k != KIND_RENAME_PAGE &&
                           k != KIND_COMPONENT && k != KIND_DESIGN_SYSTEM;
    hooks->component_pass(*this, propagate, k == KIND_UPDATE_COMPONENTS || k == KIND_COMPONENT);
  }

  if (steps.empty() && fit_after) {
    const bool only_fit = std::ranges::all_of(touched, [&](const auto& kv) {
      auto it = fit_after->find(kv.first);
      const auto i = index.get(kv.first);
      const doc::Element* el = i ? index.element(document, *i) : nullptr;
      return it != fit_after->end() && el && same_content(*it->second, *el);
    });
    if (only_fit) {
      ++edit_generation;
      write_back(document, index, touched);
      touched.clear();
    }
  }
  if (touched.empty() && steps.empty()) {
    fit_scratch.clear();
    component_scratch.clear();
    return Update{};
  }

  StateMap derived = std::move(component_scratch);
  for (auto& [id, s] : fit_scratch)
    if (!touched.contains(id) && !derived.contains(id)) derived.emplace(id, std::move(s));
  const IdSet held = [&] {
    IdSet ids;
    for (const Node& n : index.nodes) ids.insert(n.id);
    return ids;
  }();
  StateMap moved = rewritten_states(
      steps, [&](doc::Id id) { return held.contains(id); }, touched);
  for (auto& [id, s] : moved)
    if (!derived.contains(id)) derived.emplace(id, std::move(s));
  fit_scratch.clear();
  component_scratch.clear();

  const bool same_shape = std::ranges::none_of(steps, [](const Step& s) {
    return !std::holds_alternative<Step::Styles>(s.v) && !std::holds_alternative<Step::Header>(s.v);
  });
  Update u = hooks->settle_with(*this, derived, &touched,
                                txn_open ? SettleKind::Preview : SettleKind::Command, same_shape);
  if (!txn_open) {
    const bool ds_only = k == KIND_DESIGN_SYSTEM && cmd.label == "Update tokens" &&
                         touched.empty() && std::ranges::all_of(steps, [](const Step& s) {
                           return std::holds_alternative<Step::Styles>(s.v);
                         });
    if (!touched.empty()) steps.push_back(Step{Step::States{std::move(touched), {}}});
    const uint64_t rev_before = clock.rev;
    record(cmd.label, std::move(steps), std::move(selection_before), std::move(key), now);
    if (ds_only && !journal.undo_stack.empty()) {
      journal.undo_stack.back().rev_after = rev_before;
      clock.set_rev(rev_before, now);
    }
  }
  u.inspector = true;
  u.overlay = true;
  u.rows = cmd.changes_rows;
  return u;
}

void Session::record(std::string label, std::vector<Step> steps,
                     std::vector<doc::Id> selection_before, std::optional<Coalesce> key,
                     Instant now) {
  if (!steps.empty())
    if (auto* s = std::get_if<Step::States>(&steps.back().v)) s->after.clear();
  Entry e;
  e.label = std::move(label);
  e.steps = std::move(steps);
  e.selection_before = std::move(selection_before);
  e.selection_after = selection.ids;
  e.coalesce = std::move(key);
  e.time = now;
  e.rev_before = clock.rev;
  e.rev_after = clock.take_rev();
  const uint64_t rev_after = e.rev_after;
  const bool merged = journal.record(std::move(e));
  clock.rev = rev_after;
  clock.touch(now);
  if (!merged) return;
  Entry& top = journal.undo_stack.back();
  if (top.steps.size() != 1) return;
  auto* s = std::get_if<Step::States>(&top.steps[0].v);
  if (!s) return;
  const std::vector<doc::Id> back = drop_returned(s->before);
  if (!back.empty()) ++edit_generation;
  for (doc::Id id : back) {
    auto node = s->before.extract(id);
    s->after.erase(id);
    // Restores what the content comparison ignores, such as the retained row source.
    const auto i = index.get(id);
    if (doc::Element* el = i ? index.element_mut(document, *i) : nullptr)
      write(*el, *node.mapped());
  }
  if (!s->before.empty()) {
    journal.resize_top();
    return;
  }
  const uint64_t rev_before = top.rev_before;
  journal.pop_undo();
  clock.set_rev(rev_before, now);
}

Update Session::replay_entry(Entry& e, Direction dir) {
  if (e.steps.empty()) return {};
  if (dir == Direction::Backwards)
    if (auto* s = std::get_if<Step::States>(&e.steps.back().v);
        s && s->after.empty() && !s->before.empty()) {
      std::vector<doc::Id> ids;
      for (const auto& [id, st] : s->before) ids.push_back(id);
      s->after = states_of(ids);
    }
  const StateMap shown = unsettled_states(document, index, e.steps);
  const Replayed r = replay(
      document, e.steps, dir, &index,
      [this](const StylesChange& c, bool after) {
        install_styles(c, after);
        return true;
      },
      edit_generation);
  if (r.misplaced) notice = std::string(MISPLACED_NOTICE);
  return hooks->settle_with(*this, shown, nullptr, SettleKind::Replay, false);
}

EditorResult<Update> Session::undo() {
  if (txn_open) return std::unexpected(EditorError{EditorError::TransactionOpen{}});
  auto e = journal.pop_undo();
  if (!e) return Update{};
  Update u = replay_entry(*e, Direction::Backwards);
  selection.set(e->selection_before);
  prune();
  set_rev(e->rev_before);
  e->stamp = take_stamp();
  journal.push_redo(std::move(*e));
  u.inspector = u.overlay = u.rows = true;
  return u;
}

EditorResult<Update> Session::redo() {
  if (txn_open) return std::unexpected(EditorError{EditorError::TransactionOpen{}});
  auto e = journal.pop_redo();
  if (!e) return Update{};
  Update u = replay_entry(*e, Direction::Forwards);
  selection.set(e->selection_after);
  prune();
  set_rev(e->rev_after);
  e->coalesce.reset();
  e->stamp = take_stamp();
  journal.push_undo(std::move(*e));
  u.inspector = u.overlay = u.rows = true;
  return u;
}

void Session::after_select() {
  if (entered) {
    if (const auto e = index.get(*entered)) {
      if (selection.ids.empty()) {
        entered.reset();
      } else {
        const uint64_t end = index.nodes[*e].end;
        for (doc::Id id : selection.ids) {
          const auto s = index.get(id);
          if (s && *s != *e && !(*e < *s && *s < end)) {
            entered.reset();
            break;
          }
        }
      }
    }
  }
  const std::vector<doc::Id> ids = selection.ids;
  for (doc::Id id : ids) reveal(id);
}

bool Session::reveal(doc::Id id) {
  const auto i = index.get(id);
  if (!i) return false;
  bool added = false;
  for (uint64_t a : index.ancestors(*i)) added |= expanded.insert(index.nodes[a].id).second;
  if (added) ++expansion_generation;
  return added;
}

void Session::prune() {
  std::vector<doc::Id> kept;
  for (doc::Id id : selection.ids)
    if (index.get(id)) kept.push_back(id);
  selection.set(kept);
  if (hovered && !index.get(*hovered)) hovered.reset();
  if (entered && !index.get(*entered)) entered.reset();
}

std::vector<uint64_t> Session::inspect() const {
  std::vector<uint64_t> out;
  for (doc::Id id : selection.ids)
    if (auto i = index.get(id)) out.push_back(*i);
  return out;
}

}  // namespace pelm::editor::session
