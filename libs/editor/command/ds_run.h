// Running design-system commands. `ds_mutate` carries out one `DsCommand` inside the command
// driver; every kind ends in the same few moves, given here once: build the new texts of the
// sheets it touches, check the new set as a whole (`checked_styles`: it must parse and may add no
// halting problem), install it with one undo step holding each sheet's text before and after
// (`install_styles`), and bring the page's layers up to date (restamp values, detach bindings of
// vanished tokens, rename bindings, remap mode picks). Follow-ups for the project's other pages
// go to the session's pending list.
//
//   DsRun run{session, before, steps, props::active_scope(session)};
//   auto next = checked_styles(run.s, {{"default", new_text}});   // or the refusal
//   if (next) install_styles(run, std::move(*next), {{"default", new_text}});
//
// The caller (`mutate`) keeps a copy of the design systems and puts it back when a kind refuses,
// so a kind may swap sets in before a late refusal.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/ds/mode_key.h"
#include "doc/ds/scope.h"
#include "editor/command/ds_command.h"
#include "editor/props/token_query.h"
#include "editor/session/session.h"

namespace pelm::editor::command {

// One running design-system command: the session, the command's prior states and steps, and the
// command scope (the first selected layer's scope, else the canvas's).
struct DsRun {
  session::Session& s;
  session::StateMap& before;
  std::vector<session::Step>& steps;
  doc::ds::DsScope scope;
  // The tokens the command changes, when it knows them: the restamp then reads only the layers
  // bound to what those tokens reach (see props/token_reach.h), not every bound layer.
  std::optional<std::vector<std::string>> changed{};
};

using PickMap = std::function<std::optional<session::Pick>(std::string_view axis,
                                                           std::string_view mode)>;

session::EditorResult<void> ds_mutate(session::Session& s, const DsCommand& c,
                                      session::StateMap& before, std::vector<session::Step>& steps);

// The free-text refusal.
session::EditorError err(std::string sentence);
// "`name`".
std::string ticked(std::string_view name);
// The text without ASCII white space at either end.
std::string_view trim_blank(std::string_view s);
// A sheet name that is one safe file-name segment, valid UTF-8 without control characters, at
// most 200 bytes, and no device name other systems reserve; else "`<name>` is not a valid
// design-system name".
session::EditorResult<void> check_sheet_name(std::string_view name);

// The new set with the edits applied, refused when a text does not parse or the set has a
// halting problem the current one does not have.
session::EditorResult<session::DesignSystems> checked_styles(const session::Session& s,
                                                             const SheetEdits& edits);
// Installs the set unless the edits change no text: swaps it in and restamps the page.
void install_styles(DsRun& run, session::DesignSystems next, const SheetEdits& edits);
session::EditorResult<void> apply_styles(DsRun& run, const SheetEdits& edits);
// Replaces the design systems, records the sheet-text step, clears the token-value cache.
void swap_styles(DsRun& run, session::DesignSystems next, const SheetEdits& edits);
// Remaps the page's picks through the follow-up, swaps in the set and restamps.
void rebind_modes(DsRun& run, session::DesignSystems next, const SheetEdits& edits,
                  const session::DsFollow& follow);
void remap_picks(DsRun& run, const PickMap& map);
// Detaches every binding of a token the test accepts and `next` lacks in the layer's scope; the
// layers keep what the tokens show now.
void detach_gone(DsRun& run, const props::NameTest& target, const session::DesignSystems& next);
void rename_bindings(DsRun& run, std::string_view from, std::string_view to, bool group);
void follow_up(DsRun& run, session::DsFollow follow);
// The mode axes of a sheet: "default" the default design system's, another name its named design
// system's (the default's when there is none).
std::vector<doc::ds::ModeAxis> axes_for(const session::Session& s, std::string_view sheet);
props::Basis basis(const session::Session& s);
// The basis a restamp after the command needs: limited to the layers the changed tokens reach
// when the command names them, the canvas scope stays as it is (`next` is the set to come, when
// known) and the session does not ask for whole-page restamps.
props::Basis basis_for(const DsRun& run, const session::DesignSystems* next);
// Sheet texts that differ between two sets: theirs changed or added, then ours removed.
SheetEdits styles_diff(const session::DesignSystems& theirs, const session::DesignSystems& ours);
// Brings the session to another copy of the design systems as one "Update tokens" step; an
// empty update when nothing differs.
session::EditorResult<session::Update> adopt_design_systems(session::Session& s,
                                                            const session::DesignSystems& theirs);

// The kinds, each in its own file.
session::EditorResult<void> run_create(DsRun& run, const DsCommand::Create& c);
session::EditorResult<void> run_create_from(DsRun& run, const DsCommand::CreateFrom& c);
session::EditorResult<void> run_duplicate(DsRun& run, const DsCommand::Duplicate& c);
session::EditorResult<void> run_set_value(DsRun& run, const DsCommand::SetValue& c);
session::EditorResult<void> run_clear_mode(DsRun& run, const DsCommand::ClearMode& c);
session::EditorResult<void> run_set_description(DsRun& run, const DsCommand::SetDescription& c);
session::EditorResult<void> run_rename(DsRun& run, std::string_view from, std::string_view to,
                                       bool group);
session::EditorResult<void> run_delete(DsRun& run, std::string_view name, bool group, bool detach);
session::EditorResult<void> run_add_mode(DsRun& run, const DsCommand::AddMode& c);
session::EditorResult<void> run_remove_mode(DsRun& run, std::string_view axis,
                                            std::optional<std::string_view> mode);
session::EditorResult<void> run_rename_mode(DsRun& run, std::string_view axis,
                                            std::optional<std::string_view> from,
                                            std::string_view to);
session::EditorResult<void> run_add_axis(DsRun& run, const DsCommand::AddAxis& c);

// The design-system choice: keep, clear, or a name.
struct SystemChoice {
  enum class How : uint8_t { Keep, Clear, Name } how = How::Keep;
  std::string name;
};
// Changes the design system or one mode pick of layers, or of the canvas when `ids` is empty.
session::EditorResult<void> set_scope(DsRun& run, const std::vector<doc::Id>& ids,
                                      const SystemChoice& system,
                                      const std::optional<std::pair<std::string, std::optional<std::string>>>& pick);

// The name for a copy of a token: "<name>-copy", then "<name>-copy-2", "-3", ...
std::string copy_name(std::string_view name, const std::function<bool(std::string_view)>& taken);
// A resolved value as the grammar writes it, or nothing.
std::optional<std::string> value_source(const doc::ds::TokenValue& value);

}  // namespace pelm::editor::command
