// Icon layers: one vector element that draws an icon of the library at a size and in a colour,
// and remembers its icon through the tag in its network's `icon` field. `build` makes such a
// layer from an icon source and a look (through the SVG import); the session operations insert
// icons ("Insert icon"), swap the icon of existing layers ("Swap icon"), detach layers from their
// icon ("Detach icon"), describe the selected icons and give the default colour of new icons.
//
//   auto layer = icons::build(*lib.source(*glyph, 2), {2, black, 24, 24});   // Element or text
//   auto u = icons::insert_icon(s, source, look, XY{100, 100}, std::nullopt);   // one undo step
//   for (const IconInfo& i : icons::selected_icons(s)) show(i.icon.tag());
//   doc::Paint p = icons::icon_colour(s);   // "color.text.primary" and kin, else black
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/element.h"
#include "doc/model/paint.h"
#include "editor/command/command.h"
#include "editor/icons/icon_look.h"
#include "editor/icons/icon_ref.h"
#include "editor/session/session.h"

namespace pelm::editor::icons {

using command::View;
using command::XY;

// The largest width or height of an icon layer.
inline constexpr double MAX_ICON_SIZE = 100'000;

// One vector of an imported icon with the sum of its and its ancestors' positions and the
// product of their opacities.
struct Leaf {
  const doc::Element* element = nullptr;
  double x = 0;
  double y = 0;
  double opacity = 1;
};

// The icon layer of the source drawn with the look. Errors: "an icon cannot be 0 × 24" (sizes
// must be finite, above 0 and at most 100,000), the SVG import's own texts, "the icon has a
// centred part", "the icon has a turned part", "the icon holds something other than paths",
// "the icon draws nothing", "the icon's path names a node it does not have" and "the icon's
// region names an edge it does not have". A look's stroke width is used when it is finite,
// above 0 and at most 100,000; otherwise the icon keeps its own.
std::expected<doc::Element, std::string> build(const IconSource& source, const IconLook& look);

// Adds the vectors of the tree under `root` to `leaves`, depth first and children in order,
// starting from the offset and opacity given; frames and groups are walked through.
std::expected<void, std::string> collect(const doc::Element& root, std::vector<Leaf>& leaves,
                                         std::pair<double, double> offset, double opacity);

// Runs "Insert icon" through the command driver at the current time.
session::EditorResult<session::Update> insert_icon(session::Session& s, IconSource source,
                                                   IconLook look, std::optional<XY> at,
                                                   std::optional<View> view);

// The effect of "Insert icon": at the point (in an auto-layout frame at the point's flow slot,
// in another frame as its last child), else into the one selected open frame at its centre, else
// at the top level centred in the view; the new layer becomes the selection.
session::EditorResult<void> insert_icon_into(session::Session& s, const IconSource& source,
                                             const IconLook& look, const std::optional<XY>& at,
                                             const std::optional<View>& view,
                                             std::vector<session::Step>& steps);

// The effect of "Swap icon": every icon layer of the ids (outside component instances) draws the
// source's icon instead, keeping its place, size, colour and a name the user gave it.
session::EditorResult<void> swap_icon_in(session::Session& s, std::span<const doc::Id> ids,
                                         const IconSource& source, session::StateMap& before);

// The effect of "Detach icon": the icon layers of the ids forget their icon and stay as drawn.
session::EditorResult<void> detach_icon_in(session::Session& s, std::span<const doc::Id> ids,
                                           session::StateMap& before);

// The selected icon layers, in selection order.
std::vector<IconInfo> selected_icons(const session::Session& s);

// The paint of new icons: the first colour token named like a text colour, else solid black.
doc::Paint icon_colour(const session::Session& s);

// The colour tokens of the current design-system scope, in the tokens panel's order.
std::vector<std::pair<std::string, doc::Color>> colour_tokens(const session::Session& s);

}  // namespace pelm::editor::icons
