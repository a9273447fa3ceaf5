/*
 * Carries a command through the page and keeps document, layout, index, journal and revision in
 * step. `execute_at` settles the legacy fit, lets the `mutate` hook change the document while it
 * collects before-states and steps, runs the component pass, settles, and then either records an
 * entry or folds the changes into the open gesture. `undo` and `redo` pop an entry, replay its
 * steps, settle, and push it onto the opposite stack. Elements are found through the index, so
 * before-states can be written back only while the tree has the shape the index describes. The
 * scratch members are emptied at the start of a command so that nothing leaks in from the one
 * before.
 */
#include "editor/session/session.h"

#include <algorithm>

#include "doc/layout/compute.h"
#include "editor/session/internal/driver.h"
#include "editor/session/replay.h"
#include "editor/session/state.h"
#include "editor/session/tree.h"
#include "editor/structure/standard_hooks.h"

namespace pelm::editor::session {

namespace {

// Only `Put` and `Take` steps count here; state, style and header steps do not.
bool structural(const std::vector<Step>& steps) {
  return std::ranges::any_of(steps, [](const Step& s) {
    return std::holds_alternative<Step::Put>(s.v) || std::holds_alternative<Step::Take>(s.v);
  });
}

}  // namespace

// Skips ids the index does not hold and null states, so a map may name elements that are gone.
void write_states(doc::Document& doc, const SceneIndex& index, const StateMap& states) {
  for (const auto& [id, state] : states) {
    const auto i = index.get(id);
    doc::Element* el = i ? index.element_mut(doc, *i) : nullptr;
    if (el && state) write(*el, *state);
  }
}

// The returned function holds the session by reference and must not outlive it. When `with_files`
// yields nothing, the installed systems stay and the result is false. On success the token cache
// is emptied, since its lists were resolved from the systems just replaced.
StylesHook styles_hook(Session& s) {
  return [&s](const StylesChange& c, bool after) {
    if (auto next = s.design_systems.with_files(c.texts(after))) {
      s.design_systems = std::move(*next);
      s.token_cache.clear();
      return true;
    }
    return false;
  };
}

// Captures the index by reference: later changes to it show in the answers, and it must outlive
// the function.
std::function<bool(doc::Id)> present_in(const SceneIndex& index) {
  return [&index](doc::Id id) { return index.get(id).has_value(); };
}

// Joins the fit to the command's own changes in one of two ways. With structural steps the fit
// becomes the first step and the result is none. Otherwise its before-states move into `touched`
// and its after-states are returned, so the caller can tell what the command added on top of them.
std::optional<StateMap> put_first(std::optional<Step> fit, StateMap& touched,
                                  std::vector<Step>& steps) {
  if (!fit) return std::nullopt;
  if (structural(steps)) {
    // At the front, the fit is the last step reached when the entry is replayed backwards,
    // matching the order in which the changes were made.
    steps.insert(steps.begin(), std::move(*fit));
    return std::nullopt;
  }
  auto& fs = std::get<Step::States>(fit->v);
  // The fit ran first, so its before-state is the older one and replaces the command's. If a width
  // went 10, fitted 12, command 20, then `touched` held 12 and now holds 10, and undo returns to
  // 10.
  for (auto& [id, s] : fs.before) touched.insert_or_assign(id, std::move(s));
  return std::move(fs.after);
}

// Kinds not listed are let through, so a new command that must not run inside a gesture needs its
// number added here. Moves (12) and nudges (13) pass; component commands (61) do not.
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

Session Session::open(doc::Document doc, std::shared_ptr<doc::layout::TextMeasurer> measurer) {
  return open(std::move(doc), std::move(measurer), standard_hooks());
}

// Each part is built from the one before: the layout from the document, the index from both.
// `measurer` is dereferenced and must not be null, whereas `hooks` may lack the cycle check.
Session Session::open(doc::Document doc, std::shared_ptr<doc::layout::TextMeasurer> measurer,
                      std::shared_ptr<const Hooks> hooks) {
  Session s;
  s.document = std::move(doc);
  s.measurer = std::move(measurer);
  s.hooks = std::move(hooks);
  s.layout = doc::layout::compute_resumable(s.document, *s.measurer).first;
  s.index = SceneIndex::build(s.document, s.layout);
  // A page with neither components nor instances skips the cycle count.
  if ((s.index.component_count > 0 || !s.index.instances.empty()) && s.hooks &&
      s.hooks->component_cycles) {
    const uint64_t cycles = s.hooks->component_cycles(s);
    if (cycles == 1)
      s.notice = std::string(ONE_CYCLE_NOTICE);
    else if (cycles > 1)
      s.notice = cycles_notice(cycles);
  }
  // Layout and the index keep one entry per id, so repeated ids draw and edit the wrong element:
  // the user (or the agent) is told which id and where, and the page is left as it is.
  if (const std::optional<RepeatedId> r = first_repeated_id(s.document, s.index.duplicates)) {
    const std::string text = repeated_id_notice(*r);
    // Appended, so that a cycle notice set above is kept.
    s.notice = s.notice ? *s.notice + "; " + text : text;
  }
  return s;
}

std::string cycles_notice(uint64_t count) {
  return std::to_string(count) + " instances contain their own component: they are left as stored";
}

// The node's offset in `index.nodes` is its position, which is what `element` expects.
StateMap Session::states_of(const std::vector<doc::Id>& ids) const {
  StateMap out;
  for (doc::Id id : ids)
    if (const Node* n = index.node_of(id))
      if (const doc::Element* el =
              index.element(document, static_cast<uint64_t>(n - index.nodes.data())))
        session::enter(out, *el);
  return out;
}

// Changes nothing itself: it returns the ids whose recorded state equals the live content, and the
// caller drops them.
std::vector<doc::Id> Session::drop_returned(const StateMap& states) const {
  std::vector<doc::Id> out;
  for (const auto& [id, state] : states) {
    const auto i = index.get(id);
    const doc::Element* el = i ? index.element(document, *i) : nullptr;
    if (el && state && same_content(*state, *el)) out.push_back(id);
  }
  return out;
}

// A failed command: its structural steps are replayed backwards first, so that the tree has the
// shape the index was built from again, then the touched states and the fit go back.
void Session::restore_failed(std::vector<Step>& steps, StateMap& touched,
                             const std::optional<Step>& fit) {
  // Whatever the failed command left in the scratch members must not reach the next one.
  fit_scratch.clear();
  component_scratch.clear();
  ds_follow.clear();
  component_queue.clear();
  ++edit_generation;
  if (!steps.empty()) {
    const Replayed r =
        replay(document, steps, Direction::Backwards, nullptr, styles_hook(*this), edit_generation);
    if (r.misplaced) notice = std::string(MISPLACED_NOTICE);
  }
  // The command ran on the fitted page, so `touched` holds fitted states. Writing it first and the
  // fit's before-states second takes an element changed by both back through the two changes in
  // reverse; the other order would leave it fitted.
  write_states(document, index, touched);
  if (fit) {
    ++edit_generation;
    write_states(document, index, std::get<Step::States>(fit->v).before);
  }
}

EditorResult<Update> Session::execute_at(Command cmd, Instant now) {
  const uint8_t k = cmd.kind;
  // Selection kinds (0 to 8) go straight to their hook, skipping the gesture check, the fit and
  // the recording below.
  if (k <= KIND_LAST_SELECT) return hooks->run_selection(*this, cmd);
  if (txn && refused_during_gesture(k))
    return std::unexpected(EditorError{EditorError::TransactionOpen{}});

  // Sorting the ids makes the key independent of picking order: nudges of [b, a] and [a, b] get
  // equal keys. Text edits are keyed on element and editing session, and other commands carry no
  // key.
  std::optional<Coalesce> key;
  if (k == KIND_NUDGE) {
    Coalesce::Nudge n{selection.ids};
    std::ranges::sort(n.ids);
    key = Coalesce{std::move(n)};
  } else if (k == KIND_EDIT_TEXT && text_session && text_element &&
             cmd.text_element == text_element) {
    key = Coalesce{Coalesce::TextEditing{*text_element, *text_session}};
  }
  // Copied before `mutate`, which gets the whole session and may change the selection; a failure
  // restores this list and an entry stores it.
  std::vector<doc::Id> selection_before = selection.ids;
  fit_scratch.clear();
  component_scratch.clear();
  ds_follow.clear();

  // The legacy fit is settled before the command, which then sees the fitted page; its deltas
  // lead the update, and `fit_shown` holds what the renderer then shows of the fitted elements.
  std::vector<doc::delta::Delta> fit_deltas;
  std::optional<Step> fit = fit_legacy_settled(fit_deltas);
  // Holds copies, because `put_first` later moves the after-states out of the fit.
  StateMap fit_shown;
  if (fit)
    for (const auto& [id, s] : std::get<Step::States>(fit->v).after)
      if (s) fit_shown.emplace(id, boxed(*s));
  // Puts layout and index back in step after the fit was written back; the renderer, which is
  // not sent the fit's deltas either, needs none.
  const auto settle_unfit = [&] {
    if (fit) (void)hooks->settle_with(*this, fit_shown, nullptr, SettleKind::Replay, false);
  };

  StateMap touched;
  std::vector<Step> steps;
  if (auto ok = hooks->mutate(*this, cmd, touched, steps); !ok) {
    // The document goes back first, then layout and index are settled on it, and the selection is
    // restored last.
    restore_failed(steps, touched, fit);
    settle_unfit();
    selection.set(selection_before);
    return std::unexpected(std::move(ok.error()));
  }
  if (hooks->fit_touched) hooks->fit_touched(*this, touched, steps);

  // The legacy fit joins the command's entry.
  std::optional<StateMap> fit_after = put_first(std::move(fit), touched, steps);
  if (hooks->component_pass) {
    // Edits made by these four kinds are not to be recorded as instance overrides.
    const bool propagate = k != KIND_UPDATE_COMPONENTS && k != KIND_RENAME_PAGE &&
                           k != KIND_COMPONENT && k != KIND_DESIGN_SYSTEM;
    hooks->component_pass(*this, touched, steps, propagate,
                          k == KIND_UPDATE_COMPONENTS || k == KIND_COMPONENT);
  }

  // `touched` may now hold nothing but the fit's elements. If each still has the content the fit
  // gave it, the command itself changed nothing.
  if (steps.empty() && fit_after) {
    const bool only_fit = std::ranges::all_of(touched, [&](const auto& kv) {
      auto it = fit_after->find(kv.first);
      const auto i = index.get(kv.first);
      const doc::Element* el = i ? index.element(document, *i) : nullptr;
      return it != fit_after->end() && el && same_content(*it->second, *el);
    });
    // The fit is taken back instead of recorded, so a command without effect leaves no undo entry.
    // Clearing `touched` leads into the empty return below.
    if (only_fit) {
      ++edit_generation;
      write_states(document, index, touched);
      touched.clear();
      // `put_first` has consumed the fit, but a moved-from optional stays engaged, so the test
      // inside `settle_unfit` still passes.
      settle_unfit();
    }
  }
  if (touched.empty() && steps.empty()) {
    fit_scratch.clear();
    component_scratch.clear();
    ds_follow.clear();
    return Update{};
  }

  // Gathers the states the renderer shows for elements changed by something other than the
  // command. The first source to name an element wins: component pass, fit scratch, moved
  // elements, then the legacy fit.
  StateMap derived = std::move(component_scratch);
  for (auto& [id, s] : fit_scratch)
    if (!touched.contains(id) && !derived.contains(id)) derived.emplace(id, std::move(s));
  StateMap moved = rewritten_states(steps, present_in(index), touched);
  for (auto& [id, s] : moved)
    if (!derived.contains(id)) derived.emplace(id, std::move(s));
  // Added even for ids in `touched`: there the state is the one before the fit, while the fit's
  // deltas lead the update and so the renderer will already show the fitted one.
  for (auto& [id, s] : fit_shown) derived.try_emplace(id, std::move(s));
  fit_scratch.clear();
  component_scratch.clear();

  // An ordinary property edit has its changes in `touched` and no steps, so it counts as keeping
  // the shape.
  const bool same_shape = std::ranges::none_of(steps, [](const Step& s) {
    return !std::holds_alternative<Step::Styles>(s.v) && !std::holds_alternative<Step::Header>(s.v);
  });
  pin_pass = 0;
  // `touched` is passed as mutable, so settling can still alter the before-states; recording has
  // to come afterwards.
  Update u = hooks->settle_with(*this, derived, &touched,
                                txn ? SettleKind::Preview : SettleKind::Command, same_shape);
  if (txn) {
    // Inside a gesture nothing is recorded: the gesture's commit records these changes within
    // its one entry, and a cancel puts the elements back as they were at `begin`.
    txn->move_memo.reset();
    // The gesture's base keeps the oldest known state of an element: one already in the base
    // stays, then one found in the gesture's earlier steps, and only then this command's
    // before-state.
    StateMap earlier = first_states(txn->steps);
    for (auto& [id, state] : touched) {
      if (txn->base.contains(id)) continue;
      auto e = earlier.find(id);
      txn->base.emplace(id, e != earlier.end() ? std::move(e->second) : std::move(state));
    }
  } else {
    // The label is part of the condition, so changing its text at the command would change which
    // edits keep the page's revision.
    const bool ds_only = k == KIND_DESIGN_SYSTEM && cmd.label == "Update tokens" &&
                         touched.empty() && std::ranges::all_of(steps, [](const Step& s) {
                           return std::holds_alternative<Step::Styles>(s.v);
                         });
    // The state step goes last because `record` and `replay_entry` look for it at the back. Its
    // after-states stay empty here.
    if (!touched.empty()) steps.push_back(Step{Step::States{std::move(touched), {}}});
    const uint64_t rev_before = clock.rev;
    record(cmd.label, std::move(steps), std::move(selection_before), std::move(key), now);
    // A pure token update alters design-system files, not the page, so entry and clock return to
    // the earlier revision.
    if (ds_only && !journal.undo_stack.empty()) {
      journal.undo_stack.back().rev_after = rev_before;
      clock.set_rev(rev_before, now);
    }
  }
  // Comes after recording, since it reads the origin of the newest undo entry.
  follow_up(cmd);
  u.inspector = true;
  u.overlay = true;
  u.rows = cmd.changes_rows;
  if (!fit_deltas.empty()) {
    // The renderer must receive the fitted page first, as the command's deltas start from it.
    fit_deltas.insert(fit_deltas.end(), std::make_move_iterator(u.deltas.begin()),
                      std::make_move_iterator(u.deltas.end()));
    u.deltas = std::move(fit_deltas);
  }
  return with_pending(std::move(u));
}

// Design-system follow-ups are handed on only after a design-system command outside a gesture,
// and only when the project has other pages.
void Session::follow_up(const Command& cmd) {
  if (!txn && !ds_follow.empty() && other_pages && !other_pages->empty() &&
      cmd.kind == KIND_DESIGN_SYSTEM) {
    std::optional<uint64_t> entry;
    if (!journal.undo_stack.empty()) entry = journal.undo_stack.back().origin;
    followed.push_back(Followed{entry, std::move(ds_follow), cmd.label});
  }
  // Emptied whether or not the follow-ups were handed on, so they cannot attach to a later
  // command.
  ds_follow.clear();
}

void Session::record(std::string label, std::vector<Step> steps,
                     std::vector<doc::Id> selection_before, std::optional<Coalesce> key,
                     Instant now) {
  // Inside a batch the after-states are taken at once, so the batch's entries can be merged;
  // outside one they are taken at the first undo.
  if (!steps.empty())
    if (auto* s = std::get_if<Step::States>(&steps.back().v))
      s->after = batch ? batch_after_states(s->before) : StateMap{};
  Entry e;
  e.label = std::move(label);
  e.steps = std::move(steps);
  e.selection_before = std::move(selection_before);
  e.selection_after = selection.ids;
  e.coalesce = std::move(key);
  e.time = now;
  // Read before `take_rev` issues the new number, so the entry keeps the revisions on both sides
  // of the edit.
  e.rev_before = clock.rev;
  e.rev_after = clock.take_rev();
  const uint64_t rev_after = e.rev_after;
  const bool merged = journal.record(std::move(e));
  clock.rev = rev_after;
  clock.touch(now);
  // Only a merge can bring elements back to where the entry started, so a fresh entry is finished
  // here.
  if (!merged) return;
  Entry& top = journal.undo_stack.back();
  if (top.steps.size() != 1) return;
  auto* s = std::get_if<Step::States>(&top.steps[0].v);
  if (!s) return;
  // Nudging right by 1 and then left by 1 within one merged entry leaves the live element equal to
  // its before-state. Such elements are taken out of the entry.
  const std::vector<doc::Id> back = drop_returned(s->before);
  if (back.empty()) return;
  ++edit_generation;
  uint64_t removed = 0;
  for (doc::Id id : back) {
    auto node = s->before.extract(id);
    // The cost of the extracted states is summed so that the journal's size accounting can be
    // lowered to match.
    removed += state_cost(node.mapped());
    if (auto after = s->after.extract(id)) removed += state_cost(after.mapped());
    // Restores what the content comparison ignores, such as the retained row source.
    const auto i = index.get(id);
    if (doc::Element* el = i ? index.element_mut(document, *i) : nullptr)
      write(*el, *node.mapped());
  }
  if (!s->before.empty()) {
    journal.adjust_top(0, removed);
    return;
  }
  // Copied out first, because `top` refers to the entry that `pop_undo` removes.
  const uint64_t rev_before = top.rev_before;
  journal.pop_undo();
  // Nothing differs any more, so the page returns to the revision it had before the entry.
  clock.set_rev(rev_before, now);
}

Update Session::replay_entry(Entry& e, Direction dir) {
  if (e.steps.empty()) return {};
  if (dir == Direction::Backwards)
    if (auto* s = std::get_if<Step::States>(&e.steps.back().v);
        s && s->after.empty() && !s->before.empty()) {
      // First undo of an entry recorded without after-states: the live page still shows them, so
      // they are captured now, before the replay overwrites them for redo.
      std::vector<doc::Id> ids;
      for (const auto& [id, st] : s->before) ids.push_back(id);
      s->after = states_of(ids);
    }
  // Must be read before the replay, while the document still holds what the renderer shows.
  const StateMap shown = unsettled_states(document, index, e.steps);
  const Replayed r = replay(document, e.steps, dir, &index, styles_hook(*this), edit_generation);
  if (r.misplaced) notice = std::string(MISPLACED_NOTICE);
  // An entry of element states only keeps the tree's shape, and `shown` holds every element it
  // changes: it settles in place.
  const bool states_only = std::ranges::all_of(
      e.steps, [](const Step& s) { return std::holds_alternative<Step::States>(s.v); });
  return hooks->settle_with(*this, shown, nullptr, SettleKind::Replay, states_only);
}

void Session::reset_gesture() {
  gesture = Gesture{};
  cursor = cursor_for_tool(tool);
  cursor_angle = 0;
}

bool Session::leave_text_for(const std::deque<Entry>& stack, Update& u) {
  if (!text_element) return false;
  // The top entry belongs to the text being edited, so editing stays on and the caller replays the
  // entry.
  if (!stack.empty() && stack.back().text_spot && stack.back().text_spot->element == *text_element)
    return false;
  // Leaving the text editor may itself add or remove an entry, which the comparison of counts
  // below detects.
  const size_t entries = journal.undo_stack.size();
  std::optional<std::any> pending;
  if (hooks->leave_text_edit) {
    auto [left, work] = hooks->leave_text_edit(*this);
    u.merge(std::move(left));
    pending = std::move(work);
  } else {
    text_element.reset();
    text_session.reset();
  }
  // With the count unchanged and an entry waiting, the caller still has a step to make; otherwise
  // leaving was the whole step.
  if (journal.undo_stack.size() == entries && !stack.empty()) return false;
  if (pending && hooks->pay) u.merge(hooks->pay(*this, std::move(*pending)));
  return true;
}

std::pair<Update, std::optional<TextSpot>> Session::undo_entry() {
  reset_gesture();
  auto e = journal.pop_undo();
  if (!e) return {Update{}, std::nullopt};
  Update u = replay_entry(*e, Direction::Backwards);
  // The stored selection can name elements the replay removed, so `prune` follows, after settling
  // has refreshed the index.
  selection.set(e->selection_before);
  prune();
  set_rev(e->rev_before);
  e->stamp = take_stamp();
  // Copied before the entry is moved onto the redo stack.
  std::optional<TextSpot> spot = e->text_spot;
  journal.push_redo(std::move(*e));
  journal.trim_moved(true);
  u.inspector = u.overlay = u.rows = true;
  return {std::move(u), spot};
}

EditorResult<Update> Session::undo() {
  if (txn) return std::unexpected(EditorError{EditorError::TransactionOpen{}});
  Update u;
  if (leave_text_for(journal.undo_stack, u)) return u;
  auto [undone, spot] = undo_entry();
  u.merge(std::move(undone));
  if (spot && hooks->resync_text) hooks->resync_text(*this, spot->before);
  return u;
}

EditorResult<Update> Session::redo() {
  if (txn) return std::unexpected(EditorError{EditorError::TransactionOpen{}});
  Update u;
  if (leave_text_for(journal.redo_stack, u)) return u;
  reset_gesture();
  auto e = journal.pop_redo();
  if (!e) return u;
  u.merge(replay_entry(*e, Direction::Forwards));
  selection.set(e->selection_after);
  prune();
  set_rev(e->rev_after);
  // Without its key, the redone entry offers later commands nothing to merge on.
  e->coalesce.reset();
  e->stamp = take_stamp();
  const std::optional<TextSpot> spot = e->text_spot;
  journal.push_undo(std::move(*e));
  journal.trim_moved(false);
  u.inspector = u.overlay = u.rows = true;
  // Redo places the caret where it was after the edit; undo uses the spot before it.
  if (spot && hooks->resync_text) hooks->resync_text(*this, spot->after);
  return u;
}

void Session::after_select() {
  if (entered) {
    if (const auto e = index.get(*entered)) {
      if (selection.ids.empty()) {
        entered.reset();
      } else {
        // A subtree occupies consecutive positions: with the container at 4 and `end` at 9,
        // positions 5 to 8 lie inside. Selecting the container itself also keeps it entered.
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
  // Reveal every selected row: its ancestors are expanded. An ancestor climbed once is not
  // climbed again, so a large selection costs one step per node at most.
  // The lookups of the nodes and their parents come first, in a loop of their own, so that
  // their cache misses overlap.
  std::vector<uint64_t> parents;
  parents.reserve(selection.ids.size());
  for (doc::Id id : selection.ids)
    if (const auto i = index.get(id))
      if (const auto parent = index.nodes[*i].parent) parents.push_back(*parent);
  std::vector<bool> climbed(index.nodes.size());
  bool added = false;
  for (uint64_t first : parents) {
    // Stops at the first ancestor already climbed, since everything above it was handled then. Two
    // selected siblings therefore climb their shared chain once.
    for (std::optional<uint64_t> a = first; a && !climbed[*a]; a = index.nodes[*a].parent) {
      climbed[*a] = true;
      added |= expanded.insert(index.nodes[*a].id).second;
    }
  }
  // The cached layer rows are keyed on this number, so it changes only when a row was really
  // expanded.
  if (added) ++expansion_generation;
}

// Expands the ancestors, not the element itself. False means either an unknown id or that all
// ancestors were already expanded.
bool Session::reveal(doc::Id id) {
  const auto i = index.get(id);
  if (!i) return false;
  bool added = false;
  for (uint64_t a : index.ancestors(*i)) added |= expanded.insert(index.nodes[a].id).second;
  if (added) ++expansion_generation;
  return added;
}

// Relies on an index that is up to date, so call it after settling. The remaining ids keep their
// picking order.
void Session::prune() {
  std::vector<doc::Id> kept;
  for (doc::Id id : selection.ids)
    if (index.get(id)) kept.push_back(id);
  selection.set(kept);
  if (hovered && !index.get(*hovered)) hovered.reset();
  if (entered && !index.get(*entered)) entered.reset();
}

// Returns node positions in picking order, skipping ids without a node; they hold only until the
// index is rebuilt.
std::vector<uint64_t> Session::inspect() const {
  std::vector<uint64_t> out;
  for (doc::Id id : selection.ids)
    if (auto i = index.get(id)) out.push_back(*i);
  return out;
}

}  // namespace pelm::editor::session
