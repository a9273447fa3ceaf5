// Creating elements with the Frame, Rectangle, Ellipse, Line, Arrow and Text tools: the press
// that picks the parent, the slot and the snapped start (`create_press`), the record the
// creation gestures hold (`Create`), the box a drag spans (`create_geometry`), the command built
// from it (`create_cmd`), the child index a point designates in an auto-layout frame
// (`flow_slot`) and starting text editing in a new text (`edit_created_text`).
//
//   tool::create_press(s, p);        // gesture CreatePress, or text editing on an existing text
//   auto box = tool::create_geometry(shape, true, false, false, false, {0, 0}, {30, -10});
//   // {0, 0, 30, -30}: a square extending upward
//   uint64_t slot = tool::flow_slot(s.index, row_node, x, y);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "doc/delta/matrix.h"
#include "editor/command/command.h"
#include "editor/session/gesture.h"
#include "editor/session/index.h"
#include "editor/session/update.h"
#include "editor/tool/create.h"
#include "editor/tool/snap.h"
#include "geom/path/pt.h"

namespace pelm::editor::session {
struct Session;
}

namespace pelm::editor::tool {

// What a creation gesture holds from its press.
struct Create {
  std::optional<doc::Id> parent;  // none: the page's top level
  std::optional<uint64_t> slot;   // the child index in an auto-layout parent
  std::optional<Snapper> snapper;
  session::Guides guides;
  std::optional<std::string> name;
  create::Shape shape;
  session::Pointer pointer;  // the last pointer
  geom::Pt start;            // the press point, snapped
  geom::Pt local_start;      // the press point in the parent's space, rounded
  doc::delta::Matrix inverse = doc::delta::IDENTITY;
  doc::Id id;
};

session::Update create_press(session::Session& s, const session::Pointer& p);

// The Create command of the record with the box (in the parent's space).
command::Command create_cmd(const Create& c, const create::Box& box);

// The box from `start` to `end` in the parent's space: shift squares boxes and turns lines to
// 45-degree steps keeping their length, alt draws from the centre. Width and height may be
// negative.
create::Box create_geometry(const create::Shape& shape, bool shift, bool alt, bool snapped_x,
                            bool snapped_y, geom::Pt start, geom::Pt end);

// The child index at which an element dropped at the page point (x, y) goes in the frame at
// `node`: before the first flow child of the nearest row whose main-axis centre lies past the
// point. Absolutely placed children are ignored; without flow children, the number of children.
uint64_t flow_slot(const session::SceneIndex& index, const doc::Document& page, uint64_t node,
                   double x, double y);

// The creation step of a `Creating` gesture at the pointer: the box from the start to the
// (rounded) pointer, previewed.
session::Update creation_step(session::Session& s, Create& c, const session::Pointer& p);

// The default box a click creates: 100 × 100 at the start (100 × 0 for lines and arrows).
create::Box default_box(const Create& c);

// Starts editing a text just created when editing was armed for it.
session::Update edit_created_text(session::Session& s, doc::Id id);

}  // namespace pelm::editor::tool
