// The shared machinery of design-system commands and the dispatch over their kinds; the two
// "Update tokens" kinds run here.
#include "editor/command/ds_run.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "editor/command/execute.h"
#include "editor/project/internal/text.h"
#include "editor/project/paths.h"
#include "editor/props/design_systems.h"
#include "editor/props/scope.h"
#include "editor/props/slots.h"
#include "editor/props/token_reach.h"
#include "editor/session/tree.h"

namespace pelm::editor::command {

using session::DsFollow;
using session::EditorError;
using session::EditorResult;
using session::Session;

EditorError err(std::string sentence) { return EditorError{EditorError::Other{std::move(sentence)}}; }

std::string ticked(std::string_view name) { return "`" + std::string(name) + "`"; }

// The result is a view into the argument, so it must not outlive the text it was cut from. A text
// of blanks alone gives an empty view.
std::string_view trim_blank(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}


namespace {

// Device names other systems reserve, whatever the case and whatever follows a first ".".
bool reserved_device(std::string_view name) {
  // Without a dot, `find` gives npos and the whole name is kept. `con.txt` is cut to `con` and
  // matches as `CON`.
  std::string head(name.substr(0, name.find('.')));
  // The cast to unsigned char matters: `toupper` is undefined for negative values, which bytes of
  // non-ASCII names can be.
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 4> PLAIN{"CON", "PRN", "AUX", "NUL"};
  if (std::ranges::find(PLAIN, head) != PLAIN.end()) return true;
  // The length test keeps longer names out: `COM1` and `lpt9` are reserved, `COM0` and `COM10` are
  // not.
  return head.size() == 4 && (head.starts_with("COM") || head.starts_with("LPT")) &&
         head[3] >= '1' && head[3] <= '9';
}

}  // namespace

// A sheet's name has to work as a file name too, so it is checked as one. The limit of 200 counts
// bytes, not characters.
EditorResult<void> check_sheet_name(std::string_view name) {
  bool ok = name.size() <= 200 && project::safe_file_name(name) &&
            project::internal::valid_utf8(name) && !reserved_device(name);
  // Without the cast, bytes of 0x80 and up would be negative where char is signed, and would be
  // refused as control characters.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ok = false;
  if (!ok) return std::unexpected(err(ticked(name) + " is not a valid design-system name"));
  return {};
}

// Builds the edited systems beside the session's own, which stay untouched, and refuses only halts
// the edits bring in. A sheet that was already broken can therefore still be edited.
EditorResult<session::DesignSystems> checked_styles(const Session& s, const SheetEdits& edits) {
  auto next = s.design_systems.with_files(edits);
  if (!next) return std::unexpected(err(std::move(next.error())));
  std::vector<std::string> current = s.design_systems.halts();
  for (const std::string& halt : next->halts()) {
    auto it = std::ranges::find(current, halt);
    if (it != current.end()) {
      // Each old halt excuses one new halt of the same text. If a halt stood once before and
      // appears twice now, the second one is refused.
      current.erase(it);
      continue;
    }
    // Only the part after the first ": " is shown, so "a: b: c" becomes "b: c"; a halt without
    // that mark is shown whole.
    const size_t colon = halt.find(": ");
    return std::unexpected(err(colon == std::string::npos ? halt : halt.substr(colon + 2)));
  }
  return std::move(*next);
}

namespace {

// The sheets whose text the edits change, each once: (name, text before, text after).
session::StylesChange change_of(const session::DesignSystems& now, const session::DesignSystems& next,
                                const SheetEdits& edits) {
  // Texts come from the two systems, not from the edits, so when a sheet is edited twice its one
  // entry goes straight from the first text to the last.
  session::StylesChange out;
  for (const auto& [name, text] : edits) {
    if (std::ranges::any_of(out.files, [&](const auto& f) { return std::get<0>(f) == name; }))
      continue;
    const std::string* a = now.text(name);
    const std::string* b = next.text(name);
    if (!a && !b) continue;
    if (a && b && *a == *b) continue;
    // A missing text before means the sheet is created, a missing text after means it is removed.
    out.files.emplace_back(name, a ? std::optional(*a) : std::nullopt,
                           b ? std::optional(*b) : std::nullopt);
  }
  return out;
}

// An edit without text is a removal, which changes something only if the sheet exists.
bool changes_anything(const session::DesignSystems& now, const SheetEdits& edits) {
  return std::ranges::any_of(edits, [&](const auto& e) {
    const std::string* text = now.text(e.first);
    if (!e.second) return text != nullptr;
    return !text || *text != *e.second;
  });
}

}  // namespace

// The change has to be worked out before the assignment, while the session still holds the old
// texts. The token cache is cleared with the swap, since what it holds was worked out from the old
// sheets. No step is recorded when the texts are equal.
void swap_styles(DsRun& run, session::DesignSystems next, const SheetEdits& edits) {
  session::StylesChange change = change_of(run.s.design_systems, next, edits);
  run.s.design_systems = std::move(next);
  run.s.token_cache.clear();
  if (!change.files.empty()) run.steps.push_back(session::Step{session::Step::Styles{std::move(change)}});
}

// The basis has to be taken before the swap and the restamp done after it, as the restamp works
// from the difference between the two. Edits that change no text return early and leave the run as
// it was.
void install_styles(DsRun& run, session::DesignSystems next, const SheetEdits& edits) {
  if (!changes_anything(run.s.design_systems, edits)) return;
  const props::Basis b = basis_for(run, &next);
  swap_styles(run, std::move(next), edits);
  props::restamp_since(run.s, b, run.before, false, std::nullopt);
}

// The check comes first, so a refused edit returns before the run or the session is changed.
EditorResult<void> apply_styles(DsRun& run, const SheetEdits& edits) {
  auto next = checked_styles(run.s, edits);
  if (!next) return std::unexpected(std::move(next.error()));
  install_styles(run, std::move(*next), edits);
  return {};
}

// Rewrites the mode picks stored on layers. The map gives the new pick for an old one, or nothing
// to drop it.
void remap_picks(DsRun& run, const PickMap& map) {
  Session& s = run.s;
  for (uint64_t i = 0; i < s.index.nodes.size(); ++i) {
    const doc::Element* el = s.index.element(s.document, i);
    if (!el || !el->rare->ds) continue;
    const doc::DsBinding& old = *el->rare->ds;
    std::vector<session::Pick> picks;
    for (const auto& [axis, mode] : old.modes)
      if (auto p = map(axis, mode)) picks.push_back(std::move(*p));
    // Layers whose picks come out equal are skipped, so they are not recorded as edited.
    if (picks == old.modes) continue;
    // `all_of` is true for an empty text, so an empty brand counts as blank too. A binding with a
    // blank brand and no picks left says nothing and is removed; one that names a brand stays,
    // even without picks.
    const bool blank = std::ranges::all_of(old.brand, [](char c) {
      return std::isspace(static_cast<unsigned char>(c)) != 0;
    });
    edit(s, run.before, i, [&](doc::Element& e) {
      if (blank && picks.empty())
        e.rare.mut().ds.reset();
      else
        e.rare.mut().ds = doc::DsBinding{e.rare->ds->brand, picks};
    });
  }
}

// The basis is taken while both the old picks and the old sheets are in place. It covers the whole
// page, not just layers reached by changed tokens, because a new pick can alter any token a layer
// reads.
void rebind_modes(DsRun& run, session::DesignSystems next, const SheetEdits& edits,
                  const DsFollow& follow) {
  const props::Basis b = basis(run.s);
  remap_picks(run, [&](std::string_view axis, std::string_view mode) { return follow.pick(axis, mode); });
  swap_styles(run, std::move(next), edits);
  props::restamp_since(run.s, b, run.before, true, std::nullopt);
}

// Must run before the new sheets are swapped in: the plain values left on layers are resolved from
// the sheets the session still holds.
void detach_gone(DsRun& run, const props::NameTest& target, const session::DesignSystems& next) {
  Session& s = run.s;
  const props::TokenNodes nodes = props::token_nodes(s, props::canvas_scope(s), std::nullopt);
  for (const auto& [pos, at] : nodes.nodes) {
    const doc::Element* el = s.index.element(s.document, pos);
    if (!el) continue;
    const doc::ds::DsScope& scope = nodes.scopes.list[at];
    const doc::ds::Catalog* after = props::catalog(next.sheets, scope);
    // A name counts as gone only if the layer's own scope lacks it in the new sheets. A token
    // removed from a brand but still declared in the default sheet stays bound.
    const auto gone = [&](std::string_view n) { return target(n) && (!after || !after->has(n)); };
    bool any = false;
    props::tokens_of(*el, [&](std::string_view n) { any = any || gone(n); });
    if (!any) continue;
    // Resolved values are kept for one layer only, since the next may lie in another scope where
    // the same name has another value.
    doc::ds::NameMap<std::optional<doc::ds::TokenValue>> now;
    const props::TokenResolve resolve = [&](std::string_view n) {
      auto it = now.find(n);
      if (it == now.end())
        it = now.emplace(std::string(n), props::resolve(s.design_systems.sheets, n, scope)).first;
      return it->second;
    };
    edit(s, run.before, pos, [&](doc::Element& e) { props::detach(e, gone, resolve); });
  }
}

// Changes the names bound on layers and leaves the sheets' text alone. With `group` set, going
// from `color.accent` to `color.key` also turns `color.accent.soft` into `color.key.soft`.
void rename_bindings(DsRun& run, std::string_view from, std::string_view to, bool group) {
  Session& s = run.s;
  const props::TokenRenaming renaming = [&](std::string_view n) -> std::optional<std::string> {
    if (!session::follow_matches(n, from, group)) return std::nullopt;
    return session::renamed_name(n, from, to);
  };
  for (uint64_t i = 0; i < s.index.nodes.size(); ++i) {
    const doc::Element* el = s.index.element(s.document, i);
    if (!el) continue;
    // A first look without editing, so that layers holding no matching name are not recorded in
    // `before`.
    bool any = false;
    props::tokens_of(*el, [&](std::string_view n) { any = any || session::follow_matches(n, from, group); });
    if (any) edit(s, run.before, i, [&](doc::Element& e) { props::rename(e, renaming); });
  }
}

void follow_up(DsRun& run, DsFollow follow) { run.s.ds_follow.push_back(std::move(follow)); }

// The default sheet is asked for by leaving the brand unset, not by naming it as one.
std::vector<doc::ds::ModeAxis> axes_for(const Session& s, std::string_view sheet) {
  doc::ds::DsScope scope;
  if (sheet != props::DEFAULT_SHEET) scope.brand = std::string(sheet);
  return props::axes(s.design_systems.sheets, scope);
}

props::Basis basis(const Session& s) { return props::make_basis(s); }

// Narrows the restamp to layers reached by the changed tokens. References are followed through the
// session's current sheets, so this has to be called before the swap. Without a known set of
// changes, or with whole-page restamps switched on, it falls back to the full basis.
props::Basis basis_for(const DsRun& run, const session::DesignSystems* next) {
  const Session& s = run.s;
  if (!run.changed || s.whole_page_restamps) return basis(s);
  // If the new sheets give the canvas another scope, layers bound to tokens outside the changed
  // set can be affected too, so narrowing would miss them.
  if (next && !(props::canvas_scope_with(*next, s.document.header) == props::canvas_scope(s)))
    return basis(s);
  return props::make_basis(s, props::reached_by(s.design_systems, *run.changed));
}

// Gives the edits that turn `ours` into `theirs`. If theirs has sheets a and b and ours has the
// same b and a sheet c, the result sets a and removes c.
SheetEdits styles_diff(const session::DesignSystems& theirs, const session::DesignSystems& ours) {
  SheetEdits out;
  for (const auto& [name, text] : theirs.texts()) {
    const std::string* mine = ours.text(name);
    if (!mine || *mine != text) out.emplace_back(name, text);
  }
  for (const auto& [name, text] : ours.texts())
    if (!theirs.text(name)) out.emplace_back(name, std::nullopt);
  return out;
}

// Equal systems return an empty update without running a command. Otherwise the difference goes
// through `execute` like any other command.
EditorResult<session::Update> adopt_design_systems(Session& s, const session::DesignSystems& theirs) {
  SheetEdits diff = styles_diff(theirs, s.design_systems);
  if (diff.empty()) return session::Update{};
  return s.execute(wrap(Command{DesignSystem{DsCommand{DsCommand::AdoptFiles{std::move(diff)}}}}));
}

namespace {

// Unlike `checked_styles`, this does not refuse halts: sheets that come in as files are taken even
// with broken references. Only bad names and edits that `with_files` rejects stop it.
EditorResult<session::DesignSystems> adopted(const Session& s, const SheetEdits& files) {
  for (const auto& f : files)
    if (auto r = check_sheet_name(f.first); !r) return std::unexpected(std::move(r.error()));
  auto next = s.design_systems.with_files(files);
  if (!next) return std::unexpected(err(std::move(next.error())));
  return std::move(*next);
}

EditorResult<void> run_adopt(DsRun& run, const DsCommand::AdoptFiles& c) {
  auto next = adopted(run.s, c.files);
  if (!next) return std::unexpected(std::move(next.error()));
  install_styles(run, std::move(*next), c.files);
  return {};
}

// Bindings are renamed and detached first, while the old sheets are still installed, because
// detaching reads its values from them. The sheets are swapped only after that.
EditorResult<void> run_follow(DsRun& run, const DsCommand::FollowFiles& c) {
  auto next = adopted(run.s, c.files);
  if (!next) return std::unexpected(std::move(next.error()));
  bool modes = false;
  // The order of the follows counts. After a rename from a to b, a delete of b also finds the
  // layers that were bound to a.
  for (const DsFollow& f : c.follows) {
    if (const auto* r = std::get_if<DsFollow::Renamed>(&f.v)) {
      rename_bindings(run, r->from, r->to, r->group);
    } else if (const auto* d = std::get_if<DsFollow::Deleted>(&f.v)) {
      detach_gone(run, [&](std::string_view n) { return session::follow_matches(n, d->name, d->group); },
                  *next);
    } else {
      // Mode changes are only noted here. The picks are remapped once below, with the whole list
      // of follows at hand.
      modes = true;
    }
  }
  // Taken after the bindings have changed but before picks and sheets do, so the restamp compares
  // the renamed bindings under the old and the new sheets.
  const props::Basis b = basis(run.s);
  if (modes)
    remap_picks(run, [&](std::string_view axis, std::string_view mode) {
      return session::follow_pick(c.follows, axis, mode);
    });
  swap_styles(run, std::move(*next), c.files);
  props::restamp_since(run.s, b, run.before, modes, std::nullopt);
  return {};
}

// No name means clearing the layer's system, which is a choice of its own; `SetMode` passes a
// default `SystemChoice` instead.
SystemChoice choice_of(const std::optional<std::string>& name) {
  if (!name) return SystemChoice{SystemChoice::How::Clear, {}};
  return SystemChoice{SystemChoice::How::Name, *name};
}

}  // namespace

// The active scope is read once, before any command changes the session, and kept in the run for
// the handlers.
EditorResult<void> ds_mutate(Session& s, const DsCommand& c, session::StateMap& before,
                             std::vector<session::Step>& steps) {
  DsRun run{s, before, steps, props::active_scope(s)};
  using C = DsCommand;
  return std::visit(
      [&](const auto& k) -> EditorResult<void> {
        using K = std::decay_t<decltype(k)>;
        // Single and group kinds share a handler through a flag, and axis kinds reuse the mode
        // handlers by passing no mode. The last branch takes `FollowFiles`; a new kind without a
        // branch of its own would land there and fail to compile, since `run_follow` accepts only
        // that type.
        if constexpr (std::is_same_v<K, C::Create>) return run_create(run, k);
        else if constexpr (std::is_same_v<K, C::CreateFrom>) return run_create_from(run, k);
        else if constexpr (std::is_same_v<K, C::Duplicate>) return run_duplicate(run, k);
        else if constexpr (std::is_same_v<K, C::Rename>) return run_rename(run, k.from, k.to, false);
        else if constexpr (std::is_same_v<K, C::RenameGroup>) return run_rename(run, k.from, k.to, true);
        else if constexpr (std::is_same_v<K, C::Delete>) return run_delete(run, k.name, false, k.detach);
        else if constexpr (std::is_same_v<K, C::DeleteGroup>) return run_delete(run, k.name, true, k.detach);
        else if constexpr (std::is_same_v<K, C::SetValue>) return run_set_value(run, k);
        else if constexpr (std::is_same_v<K, C::ClearMode>) return run_clear_mode(run, k);
        else if constexpr (std::is_same_v<K, C::SetDescription>) return run_set_description(run, k);
        else if constexpr (std::is_same_v<K, C::AddMode>) return run_add_mode(run, k);
        else if constexpr (std::is_same_v<K, C::RemoveMode>) return run_remove_mode(run, k.axis, k.mode);
        else if constexpr (std::is_same_v<K, C::RenameMode>) return run_rename_mode(run, k.axis, k.from, k.to);
        else if constexpr (std::is_same_v<K, C::AddAxis>) return run_add_axis(run, k);
        else if constexpr (std::is_same_v<K, C::RemoveAxis>) return run_remove_mode(run, k.name, std::nullopt);
        else if constexpr (std::is_same_v<K, C::RenameAxis>) return run_rename_mode(run, k.from, std::nullopt, k.to);
        else if constexpr (std::is_same_v<K, C::SetSystem>) return set_scope(run, k.ids, choice_of(k.name), std::nullopt);
        else if constexpr (std::is_same_v<K, C::SetMode>)
          return set_scope(run, k.ids, SystemChoice{}, std::pair{k.axis, k.mode});
        else if constexpr (std::is_same_v<K, C::AdoptFiles>) return run_adopt(run, k);
        else return run_follow(run, k);
      },
      c.v);
}

}  // namespace pelm::editor::command
