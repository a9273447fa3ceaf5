// The live editing state of one page and the road every edit takes: `execute_at` runs a command
// through the installed hooks (the command itself, fitting, the component pass, settling), records
// one undo entry, or puts the page back exactly when the command fails; `undo` and `redo` replay
// the journal. The hooks are the seams through which the command set, settling and the component
// pass plug in.
//
//   Session s = Session::open(std::move(page), measurer);   // the standard hooks
//   Session t = Session::open(std::move(page), measurer, hooks);
//   auto u = s.execute_at(cmd, Instant::clock::now());   // Update or EditorError
//   s.undo();
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "doc/ds/scope.h"
#include "doc/ds/token_value.h"
#include "doc/layout/measure.h"
#include "doc/layout/results.h"
#include "doc/model/document.h"
#include "editor/session/autosave.h"
#include "editor/session/batch.h"
#include "editor/session/design_systems.h"
#include "editor/session/error.h"
#include "editor/session/follow.h"
#include "editor/session/gesture.h"
#include "editor/session/held.h"
#include "editor/session/ids.h"
#include "editor/session/index.h"
#include "editor/session/journal.h"
#include "editor/session/replay.h"
#include "editor/session/script_slots.h"
#include "editor/session/selection.h"
#include "editor/session/update.h"
#include "editor/session/views.h"
#include "text/fonts/fonts.h"

namespace pelm::editor::boards {
struct TitleCache;
}

namespace pelm::editor::session {

// Kind numbers the driver treats specially.
inline constexpr uint8_t KIND_LAST_SELECT = 8;
inline constexpr uint8_t KIND_MOVE = 12;
inline constexpr uint8_t KIND_NUDGE = 13;
inline constexpr uint8_t KIND_EDIT_TEXT = 18;
inline constexpr uint8_t KIND_UPDATE_COMPONENTS = 29;
inline constexpr uint8_t KIND_RENAME_PAGE = 30;
inline constexpr uint8_t KIND_COMPONENT = 61;
inline constexpr uint8_t KIND_DESIGN_SYSTEM = 62;
inline constexpr uint8_t KIND_SET_BACKGROUND = 66;

// One undoable edit. The driver reads only its kind number, its label, whether it can change
// the layer rows and, for "Edit text", its element; `payload` is for the command's own code.
struct Command {
  uint8_t kind = 0;
  std::string label;
  bool changes_rows = false;
  std::optional<doc::Id> text_element;
  std::any payload;
  // "Move" (kind 12): the moved ids in order and the offset.
  std::vector<doc::Id> move_ids;
  double dx = 0;
  double dy = 0;
};

// Whether a command of kind `k` is refused while a gesture is open.
bool refused_during_gesture(uint8_t k);

struct Session;

// Where a node lies relative to instances.
enum class Place : uint8_t { Free, Instance, InInstance };

// Settling kinds: undo, redo and cancel; a command; a preview inside a gesture.
enum class SettleKind : uint8_t { Replay = 0, Command = 1, Preview = 2 };

// The replaceable functions a session calls; later parts of the editor install the real ones.
struct Hooks {
  std::function<EditorResult<void>(Session&, const Command&, StateMap& touched,
                                   std::vector<Step>& steps)>
      mutate;
  std::function<EditorResult<Update>(Session&, const Command&)> run_selection;
  // Lays out, refreshes the index and returns the deltas from what the renderer shows.
  std::function<Update(Session&, const StateMap& shown, StateMap* touched, SettleKind,
                       bool same_shape)>
      settle_with;
  std::function<std::optional<Step>(Session&, const std::vector<doc::Id>&)> fit_legacy;
  std::function<void(Session&, StateMap& touched, std::vector<Step>& steps)> fit_touched;
  // The component pass: the running command's before-states and steps, whether its edits of
  // instance layers become overrides, and whether the session's index must not be reused.
  std::function<void(Session&, StateMap& before, std::vector<Step>& steps, bool record_overrides,
                     bool fresh_index)>
      component_pass;
  // The number of instances that contain their own component.
  std::function<uint64_t(const Session&)> component_cycles;

  // Text and node editing and the pen (the canvas tools). When a hook is not installed the
  // session leaves the mode itself and returns an empty update.
  std::function<Update(Session&)> end_text_edit;
  // Leaves text editing; returns its update and the pending layout work, if any.
  std::function<std::pair<Update, std::optional<std::any>>(Session&)> leave_text_edit;
  // Completes pending text-editing layout work.
  std::function<Update(Session&, std::any pending)> pay;
  // Puts the text editor's caret and selection at a caret state after an undo or redo.
  std::function<void(Session&, const CaretState&)> resync_text;
  std::function<Update(Session&)> end_node_edit;
  std::function<EditorResult<Update>(Session&, doc::Id,
                                     std::optional<std::array<double, 2>> pointer, bool select_all)>
      start_text_edit;
  std::function<EditorResult<Update>(Session&, doc::Id)> begin_node_edit;
  // Passes the Enter key to the pen builder of a gesture taken out of the session and applies
  // the step it returns (this finishes the path).
  std::function<Update(Session&, Gesture pen)> pen_enter;

  // The node indices a move of the ids displaces (the canvas tools' rule); when not installed,
  // the selected elements without those inside another one, ascending, or "no element {}".
  std::function<EditorResult<std::vector<uint64_t>>(const SceneIndex&, const std::vector<doc::Id>&)>
      transform_targets_of;
  // The views' builders (the canvas tools): layer rows, the overlay parts the session does not
  // derive itself, and the Delete key's actions.
  std::function<std::vector<LayerRow>(const Session&)> layer_rows;
  std::function<Overlay(const OverlayInputs&, const SceneIndex&)> build_overlay;
  std::function<std::optional<TextEditOverlay>(const Session&)> text_edit_overlay;
  std::function<std::optional<PathOverlay>(const Session&)> node_edit_overlay;
  std::function<std::optional<CornerHandles>(const Session&, double zoom)> corner_handles;
  std::function<std::optional<Measurement>(const Session&)> measurement;
  // The titles of the top-level boards, fitted at the zoom.
  std::function<std::vector<BoardTitle>(const Session&, double zoom)> board_titles;
  std::function<EditorResult<Update>(Session&)> delete_selection;
  std::function<Update(Session&)> delete_nodes;
  // Passes the Delete key to the pen builder of a gesture taken out of the session.
  std::function<Update(Session&, Gesture pen)> pen_delete;
  // The pointer steps of the pen, the pencil, node editing and text selection. Each gets the
  // gesture taken out of the session (idle for a press that starts one) and puts back what goes
  // on; when not installed the input changes nothing.
  std::function<Update(Session&, Gesture taken, const ToolInput&)> pen_input;
  std::function<Update(Session&, Gesture taken, const ToolInput&)> pencil_input;
  std::function<Update(Session&, Gesture taken, const ToolInput&)> node_input;
  std::function<Update(Session&, Gesture taken, const ToolInput&)> text_select_input;
  // Whether a page point lies over the text box being edited, and over a segment of the path
  // being node-edited.
  std::function<bool(const Session&, double x, double y, double zoom)> over_edited_text;
  std::function<bool(const Session&, double x, double y, double zoom)> over_path_segment;

  // Components: where a node lies relative to instances; the master an Instance element refers
  // to on this page; whether placing an instance of a master under a parent would make a master
  // contain itself; the component naming check of a renamed element.
  std::function<Place(const SceneIndex&, uint64_t node)> place_of;
  std::function<std::optional<uint64_t>(const Session&, const doc::Element& instance)> master_of;
  std::function<bool(const Session&, uint64_t master, std::optional<uint64_t> parent)> would_cycle;
  std::function<EditorResult<void>(const Session&, uint64_t node,
                                   const std::optional<std::string>& name)>
      check_component_name;

  // The clipboard's component seams. `unlink_pasted` clears, in a pasted root's subtree, the
  // component links pasted elements cannot keep; `tag_copied` marks copied instances whose
  // masters were not copied with the page reference, and `untag_pasted` turns instances tagged
  // with this page's reference back into local ones. Not installed: elements stay as they are.
  std::function<void(doc::Element& root)> unlink_pasted;
  std::function<void(const Session&, std::vector<doc::Element>& roots, std::string_view page_ref)>
      tag_copied;
  std::function<void(std::vector<doc::Element>& roots, std::string_view page_ref)> untag_pasted;

  // Makes a `comp`-flagged element written by the agent a master; when not installed, the
  // session's own rule (`make_master`).
  std::function<void(doc::Element&)> make_master;

  // Design-system slots (the design-system editing area): the token-bindable slots of one element
  // (never its children), the token names they use in the same order, a typography token's
  // record applied to a text style. Without them stamping finds no slots.
  std::function<void(doc::Element&, const std::function<void(Slot&)>&)> visit_slots;
  std::function<void(const doc::Element&, const std::function<void(const std::string&)>&)>
      tokens_of;
  std::function<doc::TextStyle(doc::TextStyle, const doc::ds::TokenValue&)> apply_typography;

  // Relays out and re-indexes the touched nodes of a moving preview; returns their deltas.
  std::function<std::vector<doc::delta::Delta>(Session&, const std::vector<uint64_t>& touched)>
      settle_moving;
};

// The nodes a move of `ids` displaces: each id's node, without nodes inside another one's
// subtree, ascending; fails with "no element {}" for an id without a node.
EditorResult<std::vector<uint64_t>> transform_targets(const SceneIndex& index,
                                                      const std::vector<doc::Id>& ids);

inline constexpr std::string_view ONE_CYCLE_NOTICE =
    "An instance contains its own component: it is left as stored";
// "{} instances contain their own component: they are left as stored"
std::string cycles_notice(uint64_t count);

using NamedTexts = std::vector<std::pair<std::string, std::string>>;
// Drops every pair named `name`, keeping the order of the rest.
void remove_named(NamedTexts& texts, std::string_view name);
// Makes a `comp`-flagged element a master: `comp` set, its own `mref` removed, and every
// descendant without an `mref` given one naming its own id; changed elements are marked edited.
void make_master(doc::Element& el);
// Exchanges every property of the two elements except their children.
void swap_in(doc::Element& live, doc::Element& stored);

struct Session {
  doc::Document document;
  std::optional<doc::Id> entered;
  std::optional<doc::Id> hovered;
  doc::layout::Layout layout;
  SceneIndex index;
  std::shared_ptr<doc::layout::TextMeasurer> measurer;
  std::unique_ptr<DeltaCheck> delta_check;  // settling's self-check, when its owner installs one
  std::optional<IdSet> settle_marks;        // taken and consumed by settling
  // The inspector snapshot, cached against the generations and selection it holds.
  mutable std::optional<InspectorCache> inspector_cache;
  Selection selection;
  IdSet expanded;
  Journal journal;
  std::optional<Txn> txn;  // the open gesture transaction
  uint64_t cursor = 0;
  double cursor_angle = 0;  // degrees, for the resize and rotate cursors
  // The canvas tools: the last pointer seen while no drag ran, a board whose title was
  // double-clicked (the host takes it to open the rename box), and the command of the last drag
  // step or click (kept for checks and measurements).
  std::optional<Pointer> last_pointer;
  std::optional<doc::Id> rename_request;
  std::any last_step;
  Gesture gesture;
  std::optional<DupMemo> dup_memo;
  std::optional<PasteMemo> paste_memo;
  std::optional<uint64_t> text_session;       // the text editor's editing-session number while on
  std::optional<doc::Id> text_element;        // the element being edited while text editing is on
  std::optional<doc::Id> node_edit;           // the element in vector node editing
  std::unique_ptr<text::fonts::Fonts> fonts;  // the font set of text editing
  SaveClock clock;                            // path, autosave and revisions
  ToolSettings tool_settings;
  uint64_t edit_generation = 0;
  uint64_t preview_generation = 0;
  uint64_t expansion_generation = 0;
  NetworkOrigins network_origins;  // vector networks as first captured for box scaling
  PinOffsets pin_offsets;
  PinPending pin_pending;
  std::optional<std::string> notice;
  DesignSystems design_systems;
  // Resolved token lists (emptied whenever design systems are installed) and the tokens panel
  // list with what it was built for.
  mutable TokenCache token_cache;
  mutable std::optional<PanelTokensCache> panel_tokens_cache;
  NamedTexts saved_design_systems;
  StateMap fit_scratch;
  StateMap component_scratch;
  std::shared_ptr<const TitleMeasure> title_measure = rough_title_measure();
  // The canvas tools' fitted board titles, kept per board until its text, zoom step or width
  // changes (`editor/tool/boards.h`).
  mutable std::shared_ptr<boards::TitleCache> title_cache;
  std::vector<doc::Id> component_queue;
  // Elements whose last component sync changed only what repaints, not what lays out.
  std::vector<doc::Id> paint_only;
  std::shared_ptr<AssetRoots> asset_roots;  // the project's, shared with every page
  std::optional<std::string> page_ref;       // the page's reference as other pages name it
  std::vector<DsFollow> ds_follow;
  std::vector<Followed> followed;
  std::shared_ptr<const OtherPages> other_pages;
  std::optional<std::string> page_name;
  uint8_t tool = TOOL_MOVE;
  bool is_design_file = false;
  std::optional<bool> moving;  // settling's state while elements move; the driver clears it
  bool incremental_settle = true;
  // Design-system commands restamp every bound layer, not only those their change reaches (the
  // slower road, kept to check the other against).
  bool whole_page_restamps = false;
  bool full_settle_next = false;
  // Settling: the pin pass pending (0 after a command, 1 after a preview, 2 none), the measured
  // text sizes, and the layer ids in use (gathered by the first mint that needs them, dropped
  // whenever the tree's shape changes).
  uint8_t pin_pass = 2;
  doc::layout::MeasureCache measure_cache;
  std::shared_ptr<LayerIdCell> layer_registry = std::make_shared<LayerIdCell>();
  std::optional<Batch> batch;  // the open agent batch
  // The cached selection frame, keyed on the index generation and the selected ids, and the
  // cached layer rows, keyed on the edit and expansion generations and the selected ids.
  mutable std::optional<std::tuple<uint64_t, std::vector<doc::Id>, Frame>> frame_cache;
  mutable std::optional<std::tuple<uint64_t, uint64_t, std::vector<doc::Id>, std::vector<LayerRow>>>
      layer_rows_cache;
  std::shared_ptr<const Hooks> hooks;

  // Lays the page out in full and indexes it; notes instances that contain their own component.
  static Session open(doc::Document doc, std::shared_ptr<doc::layout::TextMeasurer> measurer,
                      std::shared_ptr<const Hooks> hooks);
  // `open` with the application's hooks (`editor::standard_hooks`).
  static Session open(doc::Document doc, std::shared_ptr<doc::layout::TextMeasurer> measurer);

  bool txn_open() const { return txn.has_value(); }

  EditorResult<Update> execute_at(Command cmd, Instant now);
  EditorResult<Update> execute(Command cmd) {
    return execute_at(std::move(cmd), Instant::clock::now());
  }
  void record(std::string label, std::vector<Step> steps, std::vector<doc::Id> selection_before,
              std::optional<Coalesce> key, Instant now);
  EditorResult<Update> undo();
  EditorResult<Update> redo();
  // Undoes the top entry without the text-editing checks; returns its text spot.
  std::pair<Update, std::optional<TextSpot>> undo_entry();
  void set_rev(uint64_t r) { clock.set_rev(r, Instant::clock::now()); }
  // Sets the page's file; `is_design_file` follows its extension.
  void set_path(std::optional<std::filesystem::path> path);
  // Replaces the board-title width function; none puts the rough measure back.
  void set_title_measure(std::shared_ptr<const TitleMeasure> measure);

  // Design-system bookkeeping: installs systems as saved, lists and marks what is unsaved.
  void set_design_systems(DesignSystems ds);
  std::vector<std::string> unsaved_design_systems() const;
  NamedTexts design_systems_to_save() const;
  void mark_design_systems_saved(const NamedTexts& saved);

  // Puts placed elements into the page and appends one step recording the insertion. Elements
  // whose parent is not in the page go to the end of the top level.
  void insert(std::vector<Placed> placed, std::vector<Step>& steps);

  // Leaves text editing, then node editing.
  Update end_modes();
  // The Enter key: finishes the pen path, ends node editing, starts editing the one selected
  // text or vector, or selects the children of the selection.
  Update enter();
  // Sets the caret spot of the top entry while typing in one element and editing session.
  void mark_caret(doc::Id element, uint64_t editing_session, CaretState before, CaretState after);
  // Resets the gesture to idle and the cursor to the tool's.
  void reset_gesture();
  // The live element of an id, found through the index (null when the index does not hold it).
  doc::Element* live(doc::Id id);

  // Gesture transactions: `begin` opens one with its undo label; each preview applies the
  // latest command(s) afresh to the page as it was at `begin`; `commit` records one entry and
  // `cancel` returns the page to `begin`.
  EditorResult<void> begin(std::string label);
  EditorResult<Update> preview(Command cmd);
  EditorResult<Update> preview_many(const std::vector<Command>& cmds);
  EditorResult<Update> preview_all(std::vector<Command> cmds);
  // Undoes the previous preview: base states back, its steps replayed backwards.
  RestoredBase restore_base(StateMap base, const std::vector<Step>& steps);
  EditorResult<Update> commit_at(Instant now);
  EditorResult<Update> commit() { return commit_at(Instant::clock::now()); }
  EditorResult<Update> cancel();

  // Agent batches: every command between `begin_batch` and `end_batch` is recorded as usual and
  // then merged into one entry; a savepoint is the number of entries the batch has recorded.
  EditorResult<void> begin_batch();
  EditorResult<uint64_t> batch_savepoint();
  EditorResult<Update> rollback_batch(uint64_t savepoint);
  EditorResult<Update> cancel_batch();
  EditorResult<bool> end_batch(std::string label);
  // Seals the journal and returns a stamp; `group_since` merges everything recorded after it.
  uint64_t history_mark();
  EditorResult<bool> group_since(uint64_t mark, std::string label);
  // Script rows. `insert_roots` checks newly written row trees and puts them under the parent at
  // the position (or at the end), recording the insertion in `steps` and selecting the roots;
  // `restate` rewrites an element from a row that states it again under its own id.
  EditorResult<void> insert_roots(std::optional<doc::Id> parent, std::optional<uint64_t> position,
                                  std::vector<doc::Element> roots, std::vector<Step>& steps);
  EditorResult<bool> restate(doc::Id id, const doc::Element& row, StateMap& touched);
  // Fills the token-bound slots of the rows that have no value yet with the tokens' current
  // values in the scope in force at each element; returns the names that did not resolve (or
  // resolved to the wrong kind of value), once each, in the order met. `unknown_tokens` only
  // lists the names that do not resolve.
  std::vector<std::string> stamp_tokens(doc::Element& root, const doc::ds::DsScope& scope) const;
  std::vector<std::string> unknown_tokens(const doc::Element& root,
                                          const doc::ds::DsScope& scope) const;

  // Views.
  // The overlay at a zoom (screen pixels per page unit; the corner handles and the fitted board
  // titles depend on it).
  Overlay overlay(double zoom = 1) const;
  std::optional<DropOverlay> drop_overlay() const;
  Frame frame() const;
  Frame read_frame() const;
  std::vector<LayerRow> layer_rows() const;
  // The whole scene for a renderer that starts from nothing; a text edited in place is sent
  // without its line limit.
  std::vector<doc::delta::Delta> full_scene() const;
  std::optional<std::array<double, 4>> content_bounds() const;
  EditorResult<uint64_t> node(doc::Id id) const;
  bool set_expanded(doc::Id id, bool on);
  bool set_all_expanded(bool on);
  // The Delete key: the pen's last node, the selected path nodes, or the selection.
  EditorResult<Update> delete_key();

  // The current shallow states of the ids of a before map (elements that are gone left out).
  StateMap batch_after_states(const StateMap& before) const;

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
  Update replay_entry(Entry& e, Direction dir);
  void follow_up(const Command& cmd);
  // Leaves text editing before an undo or redo that does not belong to it; true when that was
  // all the step did (the update is in `u`).
  bool leave_text_for(const std::deque<Entry>& stack, Update& u);
  void select_children();
  uint64_t batch_entries() const;
  Update undo_dropping(uint64_t count);
  // Fits the legacy hug containers and settles, so that what runs next sees the fitted page in
  // the index; the fit's step (not recorded here) and its deltas, or none.
  std::optional<Step> fit_legacy_settled(std::vector<doc::delta::Delta>& deltas);
  // Puts the open gesture's pending deltas in front of `u`'s.
  Update with_pending(Update u);
  // Writes a gesture fit's before-states back and settles; its deltas.
  Update unfit(const Step& fit, StateMap shown);
  EditorError failed_preview(EditorError error, StateMap& touched, std::vector<Step>& steps,
                             const std::optional<Step>& fit, RestoredBase& rb,
                             std::vector<Step> previous);
};

}  // namespace pelm::editor::session
