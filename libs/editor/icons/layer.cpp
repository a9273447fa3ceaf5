// The session's icon operations: inserting, swapping and detaching icon layers, the selected
// icons and the default icon colour.
#include <array>
#include <cmath>
#include <string_view>

#include "doc/model/document.h"
#include "editor/clipboard/clip.h"
#include "editor/clipboard/ids.h"
#include "editor/command/execute.h"
#include "editor/icons/layer.h"
#include "editor/import/internal/placing.h"
#include "editor/props/scope.h"
#include "editor/structure/clipboard.h"
#include "editor/structure/structure.h"
#include "editor/tool/create_drag.h"
#include "editor/tool/tools.h"

namespace pelm::editor::icons {

using session::EditorError;
using session::EditorResult;
using session::Kind;
using session::Session;
using session::Step;

namespace {

// Reported both for an empty id list and when none of the given layers is an icon that can be
// swapped.
constexpr std::string_view NO_ICON = "swapping icons without an icon selected";

// Where a new icon goes and what it is centred on.
struct Target {
  // Empty means the top level of the document, where the index counts root layers.
  std::optional<uint64_t> parent;
  uint64_t index = 0;
  std::optional<std::pair<double, double>> centre;  // none: where the icon already is
};

// The count doubles as the index that appends after the last child.
uint64_t child_count(const Session& s, std::optional<uint64_t> node) {
  return node ? s.index.nodes[*node].children.size() : s.index.roots.size();
}

// A frame that takes new layers in place: visible, unlocked and outside instance content.
bool open_frame(const Session& s, uint64_t node) {
  const session::Node& n = s.index.nodes[node];
  if (n.kind != Kind::Frame && n.kind != Kind::AutoLayout) return false;
  if (n.hidden || n.locked) return false;
  const structure::Place p = structure::place_in(s, node);
  // Content inside an instance is closed to new layers, except for a frame flagged as a slot.
  return p == structure::Place::Outside ||
         (p == structure::Place::InsideInstance && n.comp.has(session::Comp::SLOT));
}

// Picks the target by priority: an explicit drop point, then a single selected frame that accepts
// layers, then the top level centred in the view. With several layers selected, the selection is
// ignored.
Target target_of(const Session& s, const std::optional<XY>& at, const std::optional<View>& view) {
  if (at) {
    const auto frame = tool::frame_at(s, at->first, at->second);
    uint64_t index = child_count(s, frame);
    // An auto layout arranges its children in order, so the slot comes from the drop point instead
    // of appending.
    if (frame && s.index.nodes[*frame].kind == Kind::AutoLayout)
      index = tool::flow_slot(s.index, s.document, *frame, at->first, at->second);
    return {frame, index, *at};
  }
  if (s.selection.ids.size() == 1)
    if (const auto node = s.index.get(s.selection.ids.front()); node && open_frame(s, *node)) {
      const session::Node& n = s.index.nodes[*node];
      // Maps the frame's local centre through its world matrix, so rotation and scale are
      // respected. An unrotated, unscaled 100 by 40 frame at (10, 20) gives 50 + 10 = 60 and 20 +
      // 20 = 40.
      const auto& m = n.world;
      return {node, n.children.size(),
              std::pair{m[0] * n.width / 2 + m[2] * n.height / 2 + m[4],
                        m[1] * n.width / 2 + m[3] * n.height / 2 + m[5]}};
    }
  Target t{std::nullopt, s.index.roots.size(), std::nullopt};
  if (view) t.centre = std::pair{view->x + view->w / 2, view->y + view->h / 2};
  return t;
}

// The last resort when a replaced icon has no paint to carry over or no colour token fits.
doc::Paint black() {
  return doc::Paint::Solid{doc::ColorSpec::Hex{doc::Color{0, 0, 0, 255}}, std::nullopt};
}

// An icon layer the swap replaces, with the layer it gets.
struct Swap {
  uint64_t node;
  doc::Element layer;
  // True when the layer was still named after its old icon; any other name is kept.
  bool rename;
};

// Finds and builds the swaps; fails before anything changes.
EditorResult<std::vector<Swap>> swaps_of(const Session& s, std::span<const doc::Id> ids,
                                         const IconSource& source) {
  std::vector<Swap> out;
  for (doc::Id id : ids) {
    const auto node = s.index.get(id);
    // An unknown id fails the whole request, whereas a layer that is not an icon, or lies inside
    // an instance, is merely skipped. A mixed selection therefore swaps just its eligible icons.
    if (!node) return std::unexpected(EditorError::NoElement{id});
    const doc::Element* el = s.index.element(s.document, *node);
    const std::optional<IconInfo> info = el ? info_of(*el) : std::nullopt;
    if (!info || structure::place_in(s, *node) != structure::Place::Outside) continue;
    const session::Node& n = s.index.nodes[*node];
    IconLook look;
    look.paint = colour_of(*el).value_or(black());
    // A fill or duotone drawing has no use for the old line width, so it is carried over only to
    // stroke styles.
    if (source.kind == StyleKind::Stroke) look.stroke = info->stroke;
    // The replacement is built at the size the node has now, so a resized icon keeps its size.
    look.width = n.width;
    look.height = n.height;
    auto layer = build(source, look);
    if (!layer) return std::unexpected(EditorError::Other{std::move(layer.error())});
    out.push_back({*node, std::move(*layer), el->name && *el->name == info->icon.name});
  }
  // Skipping everything would otherwise look like a successful swap that did nothing.
  if (out.empty()) return std::unexpected(EditorError::NotAvailable{NO_ICON});
  return out;
}

}  // namespace

// Does no placing itself: it packs the arguments into one command and returns whatever executing
// that command yields.
EditorResult<session::Update> insert_icon(Session& s, IconSource source, IconLook look,
                                          std::optional<XY> at, std::optional<View> view) {
  return s.execute(command::wrap(command::InsertIcon{at, view, std::move(source), std::move(look)}));
}

// Builds the icon in a temporary document, measures it there, and only then works out the parent,
// index and offset in the session. Each failure returns before any step is added.
EditorResult<void> insert_icon_into(Session& s, const IconSource& source, const IconLook& look,
                                    const std::optional<XY>& at, const std::optional<View>& view,
                                    std::vector<Step>& steps) {
  if (auto r = import::internal::check_drop(at, view); !r) return r;
  auto layer = build(source, look);
  if (!layer) return std::unexpected(EditorError::Other{std::move(layer.error())});
  doc::Document temp;
  temp.roots.push_back(std::move(*layer));
  session::Mint mint = import::internal::mint_for(s);
  // The built layer needs ids from the session's own mint before it is laid out and placed, so
  // that layout and clip refer to the final ids.
  clipboard::refresh_ids(temp.roots, mint);
  // Must run before the move below empties the temporary document.
  const doc::layout::Layout layout = import::internal::layout_alone(s, temp);
  clipboard::Clip clip = clipboard::Clip::from(std::move(temp), layout);
  const std::optional<clipboard::Box> b = clip.bounds();
  // Without bounds there is nothing to centre, and the call succeeds without adding a step.
  if (!b) return {};
  const Target t = target_of(s, at, view);
  std::pair<double, double> offset{0, 0};
  // Moves the centre of the clip's box onto the target centre in whole units. A 24 by 24 box at
  // the origin aimed at (100.4, 50) shifts by 88 and 38. With no centre the offset stays zero.
  if (t.centre)
    offset = {std::round(t.centre->first - (b->x + b->w / 2)),
              std::round(t.centre->second - (b->y + b->h / 2))};
  auto placed =
      structure::clip_items(s, std::move(clip.roots), clip.placements, t.parent, t.index, offset);
  if (!placed) return std::unexpected(std::move(placed.error()));
  import::internal::insert_selected(s, std::move(*placed), steps);
  return {};
}

EditorResult<void> swap_icon_in(Session& s, std::span<const doc::Id> ids, const IconSource& source,
                                session::StateMap& before) {
  if (ids.empty()) return std::unexpected(EditorError::NotAvailable{NO_ICON});
  // All replacements are built before the first edit, so a failure on a later id leaves earlier
  // layers untouched.
  auto swaps = swaps_of(s, ids, source);
  if (!swaps) return std::unexpected(std::move(swaps.error()));
  session::Mint mint = import::internal::mint_for(s);
  // Only slots that already hold an id get a new one; empty slots stay empty.
  for (Swap& w : *swaps)
    clipboard::layer_slots(w.layer, [&](std::optional<doc::Id>& slot) {
      if (slot) slot = mint.layer();
    });
  // Copies just the drawing, its paints and possibly the name. The element keeps its own id and
  // its other properties.
  for (Swap& w : *swaps)
    command::edit(s, before, w.node, [&](doc::Element& e) {
      e.kind = w.layer.kind;
      e.fills = w.layer.fills;
      e.strokes = w.layer.strokes;
      if (w.rename) e.name = w.layer.name;
    });
  return {};
}

EditorResult<void> detach_icon_in(Session& s, std::span<const doc::Id> ids,
                                  session::StateMap& before) {
  // Nodes are collected first, so an unknown id fails before any tag is cleared. Unlike swapping,
  // finding no icon is a success that changes nothing.
  std::vector<uint64_t> nodes;
  for (doc::Id id : ids) {
    const auto node = s.index.get(id);
    if (!node) return std::unexpected(EditorError::NoElement{id});
    const doc::Element* el = s.index.element(s.document, *node);
    if (el && info_of(*el) && structure::place_in(s, *node) == structure::Place::Outside)
      nodes.push_back(*node);
  }
  for (uint64_t node : nodes)
    command::edit(s, before, node, [](doc::Element& e) {
      // Only the tag goes; shape and paints stay, and the layer is no longer recognised as an
      // icon.
      if (auto* v = e.kind.get_if<doc::ElementKind::Vector>()) v->network->icon.reset();
    });
  return {};
}

// Lists icons in selection order and skips ids that no longer resolve. Icons inside instances are
// included, although swapping and detaching pass over them.
std::vector<IconInfo> selected_icons(const Session& s) {
  std::vector<IconInfo> out;
  for (doc::Id id : s.selection.ids)
    if (const auto node = s.index.get(id))
      if (const doc::Element* el = s.index.element(s.document, *node))
        if (auto info = info_of(*el)) out.push_back(std::move(*info));
  return out;
}

std::vector<std::pair<std::string, doc::Color>> colour_tokens(const Session& s) {
  const auto list =
      s.token_cache.get(s.design_systems, props::active_scope(s), doc::ds::TokenType::Color);
  std::vector<std::pair<std::string, doc::Color>> out;
  if (!list) return out;
  // Entries whose value does not hold a plain colour are left out, so each returned pair has a
  // concrete colour.
  for (const session::TokenEntry* e : list->root.all())
    if (const auto* c = std::get_if<doc::ds::TokenValue::Color>(&e->value.v))
      out.emplace_back(e->name, c->color);
  return out;
}

doc::Paint icon_colour(const Session& s) {
  static constexpr std::array<std::string_view, 7> NAMES = {
      "color.text.primary", "color.text.default", "color.text",           "color.foreground",
      "color.fg",           "color.icon",         "color.content.primary"};
  const auto tokens = colour_tokens(s);
  // Points into the local token list, which must stay unchanged until the paint is made.
  const std::pair<std::string, doc::Color>* found = nullptr;
  // The names form the outer loop, so their order decides and not the order of the tokens: with
  // both "color.icon" and "color.text" present, "color.text" wins.
  for (std::string_view name : NAMES) {
    for (const auto& t : tokens)
      if (t.first == name) {
        found = &t;
        break;
      }
    if (found) break;
  }
  // Falls back to the first token that looks like a main text colour, such as
  // "brand.text.primary".
  if (!found)
    for (const auto& t : tokens) {
      const std::string_view n = t.first;
      if (n.find("text") != n.npos && n.size() > 6 &&
          (n.ends_with("primary") || n.ends_with("default"))) {
        found = &t;
        break;
      }
    }
  if (!found) return black();
  // Keeps the link to the token and stores its present colour as the fallback, from which the
  // paint's strength can be read.
  return doc::Paint::Solid{doc::ColorSpec::Token{found->first, found->second}, std::nullopt};
}

}  // namespace pelm::editor::icons
