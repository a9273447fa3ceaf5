// Modes and mode axes by command: adding, removing and renaming modes and axes across every
// sheet. Removing and renaming change what layers may have picked, so they remap the page's picks
// and leave a follow-up for the other pages.
#include <algorithm>

#include "doc/ds/name_rules.h"
#include "doc/ds/scope.h"
#include "doc/ds/source_index.h"
#include "editor/command/ds_run.h"
#include "editor/props/token_edit.h"

namespace pelm::editor::command {

using session::DsFollow;
using session::EditorResult;

namespace {

// Compares exact text, so callers that take typed input trim it before asking.
bool lists(const doc::ds::AxisDecl& decl, std::string_view mode) {
  return std::ranges::any_of(decl.value_names(), [&](const doc::ds::TextAt& t) { return t.text == mode; });
}

// Each sheet's source editor in the design systems' order; the first that cannot be made refuses.
using Visit = std::function<EditorResult<void>(const std::string& sheet, const doc::ds::DsText& text)>;
// Stops at the first visit that fails and hands back its error. The visits in this file write to
// local lists of edits, so a refusal on the second sheet drops what the first one gathered and
// leaves the session as it was.
EditorResult<void> each_sheet(const session::Session& s, const Visit& visit) {
  for (const auto& [sheet, body] : s.design_systems.texts()) {
    auto text = props::ds_text(s.design_systems, sheet);
    if (!text) return std::unexpected(std::move(text.error()));
    if (auto r = visit(sheet, **text); !r) return r;
  }
  return {};
}

// Turns the text layer's error into a command refusal. A result equal to the sheet's source is not
// recorded, so the edits hold just the sheets that really change.
EditorResult<void> add_changed(SheetEdits& edits, const std::string& sheet, const doc::ds::DsText& text,
                               doc::ds::Edit edit) {
  if (!edit) return std::unexpected(err(std::move(edit.error().message)));
  if (*edit != text.src()) edits.emplace_back(sheet, std::move(*edit));
  return {};
}

bool builtin_axis(std::string_view name) {
  return std::ranges::any_of(doc::ds::BUILTIN_AXES, [&](const auto& a) { return a.name == name; });
}

}  // namespace

EditorResult<void> run_add_mode(DsRun& run, const DsCommand::AddMode& c) {
  const std::string mode(trim_blank(c.mode));
  // A mode is written after its axis with a dot, as in `size.large`, so a dot inside the mode's
  // own name would blur where the axis ends.
  if (!doc::ds::is_segment(mode) || mode.find('.') != std::string::npos)
    return std::unexpected(err(ticked(mode) + " is not a valid mode name"));
  SheetEdits edits;
  // One sheet that has the mode refuses the whole command. With `size: [small, large]` in one
  // sheet and `size: [small, huge]` in the next, adding `huge` is refused at the second, and the
  // edit gathered for the first is never applied.
  auto r = each_sheet(run.s, [&](const std::string& sheet, const doc::ds::DsText& text) -> EditorResult<void> {
    for (const doc::ds::AxisDecl* decl : text.axes())
      if (decl->name == c.axis && lists(*decl, mode))
        return std::unexpected(err(ticked(c.axis) + " has a " + ticked(mode) + " mode already"));
    // A sheet that yields no new text is passed over, not refused. That is why an empty list after
    // the loop is reported as an axis that no sheet declares.
    if (auto next = text.add_mode_value(c.axis, mode)) edits.emplace_back(sheet, std::move(*next));
    return {};
  });
  if (!r) return r;
  if (edits.empty()) return std::unexpected(err("no file declares the mode axis " + ticked(c.axis)));
  return apply_styles(run, edits);
}

// Without a mode the whole axis goes. Both cases share the loop, the check and the follow-up, and
// differ in what they must find and in what the follow-up carries.
EditorResult<void> run_remove_mode(DsRun& run, std::string_view axis, std::optional<std::string_view> mode) {
  SheetEdits edits;
  bool axis_found = false, mode_found = false;
  auto r = each_sheet(run.s, [&](const std::string& sheet, const doc::ds::DsText& text) -> EditorResult<void> {
    for (const doc::ds::AxisDecl* decl : text.axes()) {
      if (decl->name != axis) continue;
      axis_found = true;
      if (!mode || !lists(*decl, *mode)) continue;
      mode_found = true;
      // Removing the last value would leave an axis with nothing to pick. With `tone: [calm]`,
      // removing `calm` stops here, before any text is edited.
      if (decl->value_names().size() == 1)
        return std::unexpected(err(ticked(*mode) + " is " + ticked(axis) + "'s only mode: remove the axis instead"));
    }
    // Runs for sheets that do not declare the axis too, since a sheet can hold values keyed by a
    // mode declared elsewhere. Sheets without such values come back unchanged and are dropped.
    return add_changed(edits, sheet, text, text.remove_mode(axis, mode, axes_for(run.s, sheet)));
  });
  if (!r) return r;
  // Asked before the axis check, so a mode on an unknown axis is reported as `shape.round`, and
  // the axis message is left for removing a whole axis.
  if (mode && !mode_found)
    return std::unexpected(err("there is no mode `" + std::string(axis) + "." + std::string(*mode) + "`"));
  if (!axis_found) return std::unexpected(err("there is no mode axis " + ticked(axis)));
  // The edited sheets must pass as a set before the page is touched; a failure here returns with
  // picks and sheets unchanged.
  auto next = checked_styles(run.s, edits);
  if (!next) return std::unexpected(std::move(next.error()));
  DsFollow follow{DsFollow::ModeChanged{std::string(axis),
                                        mode ? std::optional(std::string(*mode)) : std::nullopt, std::nullopt}};
  // The follow-up is read here by the page's own remap, then moved away by the next call, so these
  // two calls cannot trade places.
  rebind_modes(run, std::move(*next), edits, follow);
  follow_up(run, std::move(follow));
  return {};
}

// Without `from` this renames the axis itself; with it, one mode of that axis.
EditorResult<void> run_rename_mode(DsRun& run, std::string_view axis, std::optional<std::string_view> from,
                                   std::string_view to_text) {
  const std::string to(trim_blank(to_text));
  if (!doc::ds::is_segment(to)) return std::unexpected(err(ticked(to) + " is not a valid name"));
  if (!from && builtin_axis(axis))
    return std::unexpected(err(ticked(axis) + " is a built-in axis: its name is fixed"));
  SheetEdits edits;
  // Set once some sheet declares what is being renamed. It is judged after the loop, because one
  // sheet lacking the name is no error when another has it.
  bool noted = false;
  auto r = each_sheet(run.s, [&](const std::string& sheet, const doc::ds::DsText& text) -> EditorResult<void> {
    for (const doc::ds::AxisDecl* decl : text.axes()) {
      if (from) {
        if (decl->name != axis) continue;
        if (lists(*decl, *from)) noted = true;
        // A name taken in one sheet blocks the rename in all of them. Renaming a mode to its
        // present name is refused here as well, since the sheet that declares it lists `to`
        // already.
        if (lists(*decl, to))
          return std::unexpected(err(ticked(axis) + " has a " + ticked(to) + " mode already"));
      } else {
        if (decl->name == to) return std::unexpected(err("the mode axis " + ticked(to) + " exists already"));
        if (decl->name == axis) noted = true;
      }
    }
    return add_changed(edits, sheet, text, text.rename_mode(axis, from, to, axes_for(run.s, sheet)));
  });
  if (!r) return r;
  if (!noted) {
    if (from) return std::unexpected(err("there is no mode `" + std::string(axis) + "." + std::string(*from) + "`"));
    return std::unexpected(err("there is no mode axis " + ticked(axis)));
  }
  auto next = checked_styles(run.s, edits);
  if (!next) return std::unexpected(std::move(next.error()));
  // The last field holds the new name; a removal leaves it empty, and that is how the two kinds of
  // change are told apart.
  DsFollow follow{DsFollow::ModeChanged{std::string(axis),
                                        from ? std::optional(std::string(*from)) : std::nullopt, to}};
  rebind_modes(run, std::move(*next), edits, follow);
  follow_up(run, std::move(follow));
  return {};
}

EditorResult<void> run_add_axis(DsRun& run, const DsCommand::AddAxis& c) {
  const std::string name(trim_blank(c.name));
  // The segment check comes first, so the first character is read only from a name that has passed
  // it.
  if (!doc::ds::is_segment(name) || (name.front() >= '0' && name.front() <= '9'))
    return std::unexpected(err(ticked(name) + " is not a valid axis name"));
  std::vector<std::string> modes;
  for (const std::string& m : c.modes) {
    std::string t(trim_blank(m));
    // Drops a repeat only when it directly follows its twin after trimming: `a`, ` a`, `b` becomes
    // `a`, `b`, while `a`, `b`, `a` is kept as given.
    if (modes.empty() || modes.back() != t) modes.push_back(std::move(t));
  }
  // A blank mode is trimmed to an empty string and stays in the list, so it fails here instead of
  // vanishing unnoticed.
  if (modes.empty() || !std::ranges::all_of(modes, [](const std::string& m) { return doc::ds::is_segment(m); }))
    return std::unexpected(err("an axis needs at least one mode, each a plain name"));
  // The name is looked for in all sheets, although the axis is written to one, so an axis known
  // just to a brand's sheet also blocks it.
  for (const auto& [sheet, body] : run.s.design_systems.texts()) {
    auto text = run.s.design_systems.edit_text(sheet);
    if (!text) continue;
    for (const doc::ds::AxisDecl* decl : text->axes())
      if (decl->name == name) return std::unexpected(err("the mode axis " + ticked(name) + " exists already"));
  }
  // The default sheet need not exist yet: its editor is asked for by name, and applying the edit
  // then creates the sheet.
  auto text = props::ds_text(run.s.design_systems, "default");
  if (!text) return std::unexpected(std::move(text.error()));
  auto added = (*text)->add_axis(name, modes);
  if (!added) return std::unexpected(err(std::move(added.error().message)));
  return apply_styles(run, SheetEdits{{"default", std::move(*added)}});
}

}  // namespace pelm::editor::command
