// Choosing a design system: the design system and the mode picks of layers (their design-system
// binding) or of the canvas (the "default" sheet's active block), with the page restamped.
#include <algorithm>
#include <cctype>

#include "doc/ds/scope.h"
#include "doc/ds/source_index.h"
#include "editor/command/ds_run.h"
#include "editor/command/execute.h"
#include "editor/props/design_systems.h"
#include "editor/props/scope.h"
#include "editor/props/token_edit.h"

namespace pelm::editor::command {

using session::EditorError;
using session::EditorResult;
using Picks = std::vector<std::pair<std::string, std::string>>;
using ModePick = std::pair<std::string, std::optional<std::string>>;

namespace {

// Whether a scope's catalog offers the mode: a declared axis, or a built-in one no declaration
// hides.
bool offers(const doc::ds::Catalog* cat, std::string_view axis, std::string_view mode) {
  // A scope without a catalog offers no mode, so setting a pick there is refused.
  if (!cat) return false;
  // A declared axis answers alone, even when it lacks the mode: the loop returns at the name
  // match, so a built-in axis of the same name is not consulted. With `size: [small, large]`
  // declared, `size.medium` is refused here whatever a built-in `size` might hold.
  for (const doc::ds::ModeAxis& a : cat->axes)
    if (a.name == axis) return std::ranges::find(a.values, mode) != a.values.end();
  for (const auto& b : doc::ds::BUILTIN_AXES)
    if (b.name == axis) return std::ranges::find(b.values, mode) != b.values.end();
  return false;
}

// Applies one pick to a list that holds at most one entry per axis. A pick without a mode removes
// the axis; otherwise the entry is replaced in place or appended, so the order of the others
// stays. From `size: large`, the pick `size: small` gives `size: small`, and `tone: loud` then
// follows it.
void pick_into(Picks& picks, const ModePick& pick) {
  if (!pick.second) {
    std::erase_if(picks, [&](const auto& p) { return p.first == pick.first; });
    return;
  }
  auto it = std::ranges::find_if(picks, [&](const auto& p) { return p.first == pick.first; });
  if (it != picks.end())
    it->second = *pick.second;
  else
    picks.emplace_back(pick.first, *pick.second);
}

// True for an empty text as well, since all_of holds on an empty range. The cast is needed because
// isspace is undefined for negative char values.
bool blank(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

// Works in stages: find all nodes, check the mode against each layer, take the snapshot, edit,
// restamp. Both refusals come before the first edit, so a refused command leaves no layer half
// changed.
EditorResult<void> set_layers(DsRun& run, const std::vector<doc::Id>& ids, const SystemChoice& system,
                              const std::optional<ModePick>& pick) {
  session::Session& s = run.s;
  std::vector<uint64_t> nodes;
  for (doc::Id id : ids) {
    const auto n = s.index.get(id);
    if (!n) return std::unexpected(EditorError::NoElement{id});
    nodes.push_back(*n);
  }
  // Only setting a mode is checked. Dropping a pick passes freely, so a layer can shed a pick
  // whose mode has since gone. The scope asked is the one the layer has before this command.
  if (pick && pick->second)
    for (uint64_t n : nodes)
      if (!offers(props::catalog(s.design_systems.sheets, props::scope_at(s, n)), pick->first, *pick->second))
        return std::unexpected(err("there is no mode `" + pick->first + "." + *pick->second + "` here"));
  // Must be filled before the first edit: it keeps the canvas scope and the token values as they
  // stand under the old bindings, which the restamp below starts from.
  props::Basis snapshot;
  snapshot.active = props::canvas_scope(s);
  snapshot.token_nodes = props::token_nodes(s, snapshot.active, nodes);
  snapshot.values = props::values_of(s, snapshot.token_nodes);
  for (uint64_t n : nodes) {
    const doc::Element* el = s.index.element(s.document, n);
    if (!el) continue;
    // Starting from the present binding lets a system change keep the mode picks and a pick keep
    // the system.
    doc::DsBinding b = el->rare->ds ? *el->rare->ds : doc::DsBinding{};
    if (system.how == SystemChoice::How::Clear) b.brand.clear();
    if (system.how == SystemChoice::How::Name) b.brand = system.name;
    if (pick) pick_into(b.modes, *pick);
    // A binding with neither a system nor picks says nothing, so it is stored as no binding at
    // all.
    const bool none = blank(b.brand) && b.modes.empty();
    // An existing binding that has become empty does not count as the same, because it still has
    // to be reset. A layer without one is unchanged only if the result is empty too. This also
    // makes an id given twice harmless: the second pass finds nothing left to change.
    const bool same = el->rare->ds ? !none && el->rare->ds->brand == b.brand && el->rare->ds->modes == b.modes
                                   : none;
    if (same) continue;
    edit(s, run.before, n, [&](doc::Element& e) {
      if (none)
        e.rare.mut().ds.reset();
      else
        e.rare.mut().ds = b;
    });
  }
  props::restamp_since(s, snapshot, run.before, true, nodes);
  return {};
}

// The canvas's choice lives in sheet text, so this road edits the "default" sheet and installs a
// new set instead of touching elements.
EditorResult<void> set_canvas(DsRun& run, const SystemChoice& system, const std::optional<ModePick>& pick) {
  session::Session& s = run.s;
  const props::SheetFile* file = s.design_systems.sheets.file(props::DEFAULT_SHEET);
  if (!file) return std::unexpected(err("there is no default.ds to keep the canvas's design system in"));
  doc::ds::Active block = file->system.active().value_or(doc::ds::Active{});
  if (system.how == SystemChoice::How::Clear) block.brand.reset();
  // Choosing "default" writes no system while the document header names none. When the header does
  // name one, "default" is written out explicitly.
  if (system.how == SystemChoice::How::Name) {
    if (system.name == props::DEFAULT_SHEET && !s.document.header.design_system)
      block.brand.reset();
    else
      block.brand = system.name;
  }
  if (pick) {
    if (pick->second &&
        !offers(props::catalog(s.design_systems.sheets, props::canvas_scope(s)), pick->first, *pick->second))
      return std::unexpected(err("there is no mode `" + pick->first + "." + *pick->second + "`"));
    pick_into(block.modes, *pick);
  }
  auto text = props::ds_text(s.design_systems, props::DEFAULT_SHEET);
  if (!text) return std::unexpected(std::move(text.error()));
  std::optional<std::string_view> brand;
  if (block.brand) brand = *block.brand;
  auto written = (*text)->set_active(brand, block.modes);
  if (!written) return std::unexpected(err(std::move(written.error().message)));
  const SheetEdits edits{{std::string(props::DEFAULT_SHEET), std::move(*written)}};
  // Building the set can still refuse; nothing has been installed by then. The halts are carried
  // over while the session still holds the current set, which install_styles replaces.
  auto next = s.design_systems.with_files(edits);
  if (!next) return std::unexpected(err(std::move(next.error())));
  next->carry_halts(s.design_systems);
  install_styles(run, std::move(*next), edits);
  return {};
}

}  // namespace

// The unknown-name check stands before both roads. "default" skips it, so a missing default sheet
// is reported by set_canvas instead.
EditorResult<void> set_scope(DsRun& run, const std::vector<doc::Id>& ids, const SystemChoice& system,
                             const std::optional<ModePick>& pick) {
  if (system.how == SystemChoice::How::Name && system.name != props::DEFAULT_SHEET &&
      !props::brand_of(run.s.design_systems.sheets, doc::ds::DsScope{system.name, {}}))
    return std::unexpected(err("there is no design system " + ticked(system.name)));
  if (ids.empty()) return set_canvas(run, system, pick);
  return set_layers(run, ids, system, pick);
}

}  // namespace pelm::editor::command
