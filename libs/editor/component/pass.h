// The component pass: after every edit command and every gesture preview it turns edits made to
// instance layers into overrides, follows master renames into the instances that name them,
// detaches the instances of deleted masters and variants, and brings every affected instance up
// to date with its master in bounded iterations. Everything it changes goes into the running
// command's before-states and steps, so one undo reverts a command with its consequences.
//
//   auto hooks = component::with_components(structure::with_settling(command::with_commands({})));
//   // the driver then calls hooks->component_pass(session, touched, steps, record, fresh)
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/component/structure.h"
#include "editor/session/held.h"
#include "editor/session/state.h"

namespace pelm::doc {
struct Document;
}
namespace pelm::doc::layout {
struct Layout;
}
namespace pelm::editor::session {
struct Hooks;
class Session;
struct SceneIndex;
struct Step;
}  // namespace pelm::editor::session

namespace pelm::editor::component {

// What one run works on.
struct Pass {
  doc::Document& doc;
  const doc::layout::Layout& layout;
  session::StateMap& before;
  std::vector<session::Step>& steps;
  session::StateMap& first_before;  // the first before-state of every flushed id
  session::PinPending& pins;
  IdSet& paint_only;
  // What the run leaves for the next one: instances still dirty after the last iteration, and
  // the notice of jobs skipped for nesting too deep.
  std::vector<doc::Id> leftover;
  std::optional<std::string> notice;

  // Turns the before-states gathered so far into one state step against `index`, which must
  // describe the document.
  void flush(const session::SceneIndex& index);
};

// The most iterations one run makes.
inline constexpr int MAX_ITERATIONS = 32;
// The deepest nesting the format reads back.
inline constexpr uint64_t MAX_DEPTH = 1024;
inline constexpr std::string_view TOO_DEEP_NOTICE =
    "Some instances were not updated: their content would nest more than 1024 levels deep";

// The body of the pass. `index` describes the document, or is null and built here.
void run_pass(Pass& p, const session::SceneIndex* index, bool record_overrides, std::vector<doc::Id> queued);

// The session's pass: takes its queue, skips pages without components cheaply, runs `run_pass`.
void component_pass(session::Session& s, session::StateMap& before, std::vector<session::Step>& steps,
                    bool record_overrides, bool fresh_index);

// The number of free instances that lie inside a component their master depends on.
uint64_t component_cycles(const session::Session& s);

// Installs the pass and the component seams (place, master, cycle test, cycles count, pasted
// copies) into a hook set.
std::shared_ptr<session::Hooks> with_components(std::shared_ptr<session::Hooks> hooks);

}  // namespace pelm::editor::component
