// The live editing state of one page and the road every edit takes: `execute_at` runs a command
// through the installed hooks (the command itself, fitting, the component pass, settling), records
// one undo entry, or puts the page back exactly when the command fails; `undo` and `redo` replay
// the journal. The hooks are the seams through which the command set, settling and the component
// pass plug in.
//
//   Session s = Session::open(std::move(page), measurer, hooks);
//   auto u = s.execute_at(cmd, Instant::clock::now());   // Update or EditorError
//   s.undo();
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "doc/layout/measure.h"
#include "doc/layout/results.h"
#include "doc/model/document.h"
#include "editor/session/autosave.h"
#include "editor/session/design_systems.h"
#include "editor/session/error.h"
#include "editor/session/ids.h"
#include "editor/session/index.h"
#include "editor/session/journal.h"
#include "editor/session/replay.h"
#include "editor/session/selection.h"
#include "editor/session/update.h"

namespace pelm::editor::session {

// Kind numbers the driver treats specially.
inline constexpr uint8_t KIND_LAST_SELECT = 8;
inline constexpr uint8_t KIND_NUDGE = 13;
inline constexpr uint8_t KIND_EDIT_TEXT = 18;
inline constexpr uint8_t KIND_UPDATE_COMPONENTS = 29;
inline constexpr uint8_t KIND_RENAME_PAGE = 30;
inline constexpr uint8_t KIND_COMPONENT = 61;
inline constexpr uint8_t KIND_DESIGN_SYSTEM = 62;

// One undoable edit. The driver reads only its kind number, its label, whether it can change
// the layer rows and, for "Edit text", its element; `payload` is for the command's own code.
struct Command {
  uint8_t kind = 0;
  std::string label;
  bool changes_rows = false;
  std::optional<doc::Id> text_element;
  std::any payload;
};

// Whether a command of kind `k` is refused while a gesture is open.
bool refused_during_gesture(uint8_t k);

struct Session;

// Settling kinds: undo, redo and cancel; a command; a preview inside a gesture.
enum class SettleKind : uint8_t { Replay = 0, Command = 1, Preview = 2 };

// The replaceable functions a session calls; later parts of the editor install the real ones.
struct Hooks {
  std::function<EditorResult<void>(Session&, const Command&, StateMap& touched,
                                   std::vector<Step>& steps)>
      mutate;
  std::function<EditorResult<Update>(Session&, const Command&)> run_selection;
  // Lays out, refreshes the index and returns the deltas from what the renderer shows.
  std::function<Update(Session&, const StateMap& shown, const StateMap* touched, SettleKind,
                       bool same_shape)>
      settle_with;
  std::function<std::optional<Step>(Session&, const std::vector<doc::Id>&)> fit_legacy;
  std::function<void(Session&, StateMap& touched, std::vector<Step>& steps)> fit_touched;
  std::function<void(Session&, bool propagate, bool from_components)> component_pass;
};

struct Session {
  doc::Document document;
  std::optional<doc::Id> entered;
  std::optional<doc::Id> hovered;
  doc::layout::Layout layout;
  SceneIndex index;
  std::shared_ptr<doc::layout::TextMeasurer> measurer;
  Selection selection;
  IdSet expanded;
  Journal journal;
  bool txn_open = false;                 // an open gesture transaction
  std::optional<uint64_t> text_session;  // the text editor's editing-session number while on
  std::optional<doc::Id> text_element;   // the element being edited while text editing is on
  SaveClock clock;
  uint64_t edit_generation = 0;
  uint64_t expansion_generation = 0;
  std::optional<std::string> notice;
  DesignSystems design_systems;
  StateMap fit_scratch;
  StateMap component_scratch;
  std::shared_ptr<const Hooks> hooks;

  // Lays the page out in full and indexes it.
  static Session open(doc::Document doc, std::shared_ptr<doc::layout::TextMeasurer> measurer,
                      std::shared_ptr<const Hooks> hooks);

  EditorResult<Update> execute_at(Command cmd, Instant now);
  EditorResult<Update> execute(Command cmd) {
    return execute_at(std::move(cmd), Instant::clock::now());
  }
  void record(std::string label, std::vector<Step> steps, std::vector<doc::Id> selection_before,
              std::optional<Coalesce> key, Instant now);
  EditorResult<Update> undo();
  EditorResult<Update> redo();
  void set_rev(uint64_t r) { clock.set_rev(r, Instant::clock::now()); }

  // The current shallow state of each id's element (none when it is gone).
  StateMap states_of(const std::vector<doc::Id>& ids) const;
  // The ids whose recorded state has the same content as the live element.
  std::vector<doc::Id> drop_returned(const StateMap& states) const;

  // After a selection change: leave an entered container the selection left, reveal the rows.
  void after_select();
  bool reveal(doc::Id id);
  // Drops selected, hovered and entered ids the index no longer holds.
  void prune();
  std::vector<uint64_t> inspect() const;

 private:
  void restore_failed(std::vector<Step>& steps, StateMap& touched, const std::optional<Step>& fit);
  void install_styles(const StylesChange& change, bool after);
  Update replay_entry(Entry& e, Direction dir);
};

}  // namespace pelm::editor::session
