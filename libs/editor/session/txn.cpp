// Gesture transactions: many previews, one undo step. Each preview first undoes the previous
// one (base states back, its structural steps replayed backwards), runs the gesture's commands on
// the page as it was at `begin`, and settles against what the previous preview left, so only
// what differs is laid out again and sent to the renderer.
#include <algorithm>

#include "editor/session/internal/driver.h"
#include "editor/session/session.h"

namespace pelm::editor::session {

namespace {

bool changes_states(const std::vector<Step>& steps) {
  return std::ranges::any_of(steps, [](const Step& s) {
    return !std::holds_alternative<Step::Styles>(s.v) && !std::holds_alternative<Step::Header>(s.v);
  });
}

// Structural commands may not share a preview with others. Decided by kind number: "Move" names
// both the plain drag (12, allowed) and the move into another parent (53, refused).
bool structural_command(const Command& c) {
  if (c.kind == KIND_COMPONENT)
    return c.label == "Create component" || c.label == "Create components" ||
           c.label == "Create instance" || c.label == "Detach instance" ||
           c.label == "Reset overrides";
  return c.kind != KIND_SET_BACKGROUND && refused_during_gesture(c.kind);
}

constexpr std::string_view MIXED_PREVIEW =
    "a selection or structural command among others in one preview";

}  // namespace

doc::Element* Session::live(doc::Id id) {
  const auto i = index.get(id);
  return i ? index.element_mut(document, *i) : nullptr;
}

// Legacy hug containers (groups stored without a position) are fitted before a command runs and
// once when a gesture begins, and settled at once, so that commands see the fitted page in the
// index: a gesture's base is the fitted page, its previews fit nothing and a drag that returns to
// its start changes nothing. The fit joins the entry of the command or gesture when it records
// one and is undone when it does not, so a page nobody edits prints as it was read.
std::optional<Step> Session::fit_legacy_settled(std::vector<doc::delta::Delta>& deltas) {
  if (!hooks->fit_legacy || layout.hug_offsets.empty()) return std::nullopt;
  std::vector<doc::Id> hugging;
  for (const auto& [id, offset] : layout.hug_offsets) hugging.push_back(id);
  std::ranges::sort(hugging);
  fit_scratch.clear();
  std::optional<Step> fit = hooks->fit_legacy(*this, hugging);
  fit_scratch.clear();
  if (!fit) return std::nullopt;
  StateMap shown, touched;
  for (const auto& [id, s] : std::get<Step::States>(fit->v).before)
    if (s) {
      shown.emplace(id, boxed(*s));
      touched.emplace(id, boxed(*s));
    }
  pin_pass = 0;
  deltas = hooks->settle_with(*this, shown, &touched, SettleKind::Command, true).deltas;
  return fit;
}

Update Session::with_pending(Update u) {
  if (!txn || txn->pending.empty()) return u;
  std::vector<doc::delta::Delta> d = std::exchange(txn->pending, {});
  d.insert(d.end(), std::make_move_iterator(u.deltas.begin()), std::make_move_iterator(u.deltas.end()));
  u.deltas = std::move(d);
  return u;
}

Update Session::unfit(const Step& fit, StateMap shown) {
  const StateMap& before = std::get<Step::States>(fit.v).before;
  for (const auto& [id, s] : before)
    if (const doc::Element* el = live(id)) shown.try_emplace(id, boxed(*el));
  ++edit_generation;
  write_states(document, index, before);
  return hooks->settle_with(*this, shown, nullptr, SettleKind::Replay, false);
}

EditorResult<void> Session::begin(std::string label) {
  if (txn) return std::unexpected(EditorError{EditorError::TransactionOpen{}});
  journal.seal();
  std::vector<doc::delta::Delta> fitted;
  std::optional<Step> fit = fit_legacy_settled(fitted);
  Txn t;
  t.fit = std::move(fit);
  t.pending = std::move(fitted);
  t.label = std::move(label);
  t.layout_at_begin = layout.placements();
  t.base_index = index;
  t.selection_at_begin = selection.ids;
  for (const auto& [id, offset] : layout.hug_offsets) t.hug_ids.push_back(id);
  std::ranges::sort(t.hug_ids);
  txn = std::move(t);
  return {};
}

EditorResult<Update> Session::preview(Command cmd) {
  if (cmd.kind <= KIND_LAST_SELECT) return hooks->run_selection(*this, cmd);
  if (cmd.kind == KIND_MOVE && txn)
    if (auto moved = moving_preview(*this, cmd)) {
      if (!*moved) return std::move(*moved);
      return with_pending(std::move(**moved));
    }
  std::vector<Command> one;
  one.push_back(std::move(cmd));
  return preview_all(std::move(one));
}

EditorResult<Update> Session::preview_many(const std::vector<Command>& cmds) {
  if (cmds.size() == 1) return preview(cmds[0]);
  for (const Command& c : cmds)
    if (c.kind <= KIND_LAST_SELECT || structural_command(c))
      return std::unexpected(EditorError{EditorError::NotAvailable{MIXED_PREVIEW}});
  return preview_all(cmds);
}

RestoredBase Session::restore_base(StateMap base, const std::vector<Step>& steps) {
  RestoredBase rb;
  for (const Step& step : steps)
    if (const auto* s = std::get_if<Step::States>(&step.v))
      for (const auto& [id, st] : s->before)
        if (!base.contains(id))
          if (const doc::Element* el = live(id)) rb.after_states.try_emplace(id, boxed(*el));
  for (auto& [id, state] : base) {
    if (doc::Element* el = live(id); el && state) {
      swap_in(*el, *state);
      rb.after_states.insert_or_assign(id, std::move(state));
      rb.restored.push_back(id);
    } else {
      rb.orphans.insert_or_assign(id, std::move(state));
    }
  }
  if (!steps.empty()) {
    const Replayed r =
        replay(document, steps, Direction::Backwards, &index, styles_hook(*this), edit_generation);
    for (const Placed& p : r.taken)
      p.element.walk([&](const doc::Element& el) {
        if (index.get(el.id)) rb.after_states.try_emplace(el.id, boxed(el));
      });
  }
  return rb;
}

EditorError Session::failed_preview(EditorError error, StateMap& touched, std::vector<Step>& steps,
                                    const std::optional<Step>& fit, RestoredBase& rb,
                                    std::vector<Step> previous) {
  // Back to the page at `begin`: the structural steps of the commands that ran before the
  // failing one go first, so that the index of `begin` matches the tree again.
  ++edit_generation;
  if (!steps.empty())
    (void)replay(document, steps, Direction::Backwards, nullptr, styles_hook(*this),
                 edit_generation);
  write_states(document, index, touched);
  if (fit) {
    ++edit_generation;
    write_states(document, index, std::get<Step::States>(fit->v).before);
  }
  component_queue.clear();
  std::swap(index, txn->base_index);
  fit_scratch.clear();
  component_scratch.clear();
  // Then forwards to the previous preview.
  if (!previous.empty())
    (void)replay(document, previous, Direction::Forwards, nullptr, styles_hook(*this),
                 edit_generation);
  for (doc::Id id : rb.restored) {
    auto node = rb.after_states.extract(id);
    if (node.empty()) continue;
    if (doc::Element* el = live(id); el && node.mapped()) {
      swap_in(*el, *node.mapped());
      rb.orphans.insert_or_assign(id, std::move(node.mapped()));
    } else {
      rb.after_states.insert(std::move(node));
    }
  }
  ++edit_generation;
  write_states(document, index, rb.after_states);
  txn->base = std::move(rb.orphans);
  txn->steps = std::move(previous);
  return error;
}

EditorResult<Update> Session::preview_all(std::vector<Command> cmds) {
  if (!txn) return std::unexpected(EditorError{EditorError::NoTransaction{}});
  txn->move_memo.reset();
  std::vector<Step> previous = std::exchange(txn->steps, {});
  RestoredBase rb = restore_base(std::exchange(txn->base, {}), previous);
  std::swap(index, txn->base_index);
  fit_scratch.clear();
  component_scratch.clear();
  std::optional<Step> fit =
      hooks->fit_legacy ? hooks->fit_legacy(*this, txn->hug_ids) : std::nullopt;

  StateMap touched;
  std::vector<Step> steps;
  // Pins the commands leave pending accumulate over the whole list: a later command's mutate
  // may start from an empty map.
  PinPending pins;
  for (const Command& c : cmds) {
    auto ok = hooks->mutate(*this, c, touched, steps);
    for (auto& [id, p] : pin_pending) pins.insert_or_assign(id, p);
    pin_pending.clear();
    if (!ok) {
      pin_pending = std::move(pins);
      ds_follow.clear();
      return std::unexpected(
          failed_preview(std::move(ok.error()), touched, steps, fit, rb, std::move(previous)));
    }
  }
  pin_pending = std::move(pins);
  ds_follow.clear();
  if (hooks->fit_touched) hooks->fit_touched(*this, touched, steps);
  (void)put_first(std::move(fit), touched, steps);
  if (hooks->component_pass) {
    const auto special = [](const Command& c) {
      return c.kind == KIND_UPDATE_COMPONENTS || c.kind == KIND_COMPONENT ||
             c.kind == KIND_RENAME_PAGE || c.kind == KIND_DESIGN_SYSTEM;
    };
    const bool from_components = std::ranges::any_of(cmds, [](const Command& c) {
      return c.kind == KIND_UPDATE_COMPONENTS || c.kind == KIND_COMPONENT;
    });
    hooks->component_pass(*this, touched, steps, std::ranges::none_of(cmds, special),
                          from_components);
  }
  std::swap(index, txn->base_index);

  StateMap& shown = rb.after_states;
  for (auto& [id, s] : component_scratch) shown.try_emplace(id, std::move(s));
  for (auto& [id, s] : fit_scratch)
    if (!touched.contains(id) && s) shown.try_emplace(id, boxed(*s));
  for (auto& [id, s] : rewritten_states(steps, present_in(index), touched))
    shown.try_emplace(id, std::move(s));
  fit_scratch.clear();
  component_scratch.clear();

  moving = true;
  pin_pass = 1;
  const bool same_shape = !changes_states(steps) && !changes_states(previous);
  Update settled = hooks->settle_with(*this, shown, &touched, SettleKind::Preview, same_shape);

  StateMap base;
  for (auto& [id, s] : rb.orphans)
    if (txn->base_index.get(id)) base.emplace(id, std::move(s));
  for (auto& [id, s] : touched) base.try_emplace(id, std::move(s));
  const bool changed =
      !steps.empty() || !settled.deltas.empty() || std::ranges::any_of(base, [&](const auto& kv) {
        const doc::Element* el = live(kv.first);
        return el && kv.second && !same_content(*kv.second, *el);
      });
  const bool rows =
      shape(previous) != shape(steps) || std::ranges::any_of(cmds, [](const Command& c) {
        return c.changes_rows && !structural_command(c);
      });
  if (cmds.size() == 1 && cmds[0].kind == KIND_MOVE && steps.empty())
    txn->move_memo = cmds[0].move_ids;
  txn->base = std::move(base);
  txn->steps = std::move(steps);
  if (!changed) return with_pending(Update{{}, false, true, false});
  settled.inspector = true;
  settled.overlay = true;
  settled.rows = rows;
  return with_pending(std::move(settled));
}

EditorResult<Update> Session::commit_at(Instant now) {
  if (!txn) return std::unexpected(EditorError{EditorError::NoTransaction{}});
  Txn t = std::move(*txn);
  txn.reset();
  StateMap changed;
  StateMap unchanged;
  for (auto& [id, s] : t.base) {
    const doc::Element* el = live(id);
    if (!el || !s) continue;
    (same_content(*s, *el) ? unchanged : changed).emplace(id, std::move(s));
  }
  ++edit_generation;
  write_states(document, index, unchanged);
  if (!changed.empty()) t.steps.push_back(Step{Step::States{std::move(changed), {}}});
  Update u{std::move(t.pending), false, true, true};
  if (t.steps.empty()) {
    // Nothing changed: the fit made at `begin` goes too.
    if (t.fit) u.merge(unfit(*t.fit, {}));
    u.inspector = false;
    u.overlay = u.rows = true;
    return u;
  }
  if (t.fit) t.steps.insert(t.steps.begin(), std::move(*t.fit));
  record(std::move(t.label), std::move(t.steps), std::move(t.selection_at_begin), std::nullopt,
         now);
  u.inspector = true;
  return u;
}

EditorResult<Update> Session::cancel() {
  if (!txn) return std::unexpected(EditorError{EditorError::NoTransaction{}});
  Txn t = std::move(*txn);
  txn.reset();
  Update u{std::move(t.pending), false, true, true};
  const bool restoring = !t.base.empty() || !t.steps.empty();
  if (restoring) {
    RestoredBase rb = restore_base(std::move(t.base), t.steps);
    u.merge(hooks->settle_with(*this, rb.after_states, nullptr, SettleKind::Replay, false));
  }
  // Written back once the index matches the tree at `begin` again.
  if (t.fit) u.merge(unfit(*t.fit, {}));
  selection.set(t.selection_at_begin);
  prune();
  u.inspector = restoring;
  u.overlay = true;
  u.rows = true;
  return u;
}

}  // namespace pelm::editor::session
