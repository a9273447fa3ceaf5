// Placing imported content: choosing the parent and offset, and the image-fill shortcut.
#include "editor/import/place.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "doc/model/document.h"
#include "editor/clipboard/clip.h"
#include "editor/clipboard/ids.h"
#include "editor/command/execute.h"
#include "editor/import/image.h"
#include "editor/import/internal/placing.h"
#include "editor/structure/clipboard.h"
#include "editor/structure/structure.h"
#include "editor/tool/hit.h"
#include "editor/tool/tools.h"

namespace pelm::editor::import {

using session::EditorResult;
using session::Kind;
using session::Session;
using session::Step;
using session::Update;

namespace {

using Offset = std::pair<double, double>;

// The whole-unit offset that moves the box's centre onto (x, y), halves away from zero.
Offset centring(const clipboard::Box& b, double x, double y) {
  // A 5 × 4 box at the origin dropped at (10, 10) gives 7.5 and 8, so it moves by (8, 8).
  return {std::round(x - (b.x + b.w / 2)), std::round(y - (b.y + b.h / 2))};
}

uint64_t child_count(const Session& s, std::optional<uint64_t> node) {
  // `node` is an index into the session's nodes, not a document id; without one the page's roots
  // are counted.
  return node ? s.index.nodes[*node].children.size() : s.index.roots.size();
}

// The image paint of the last (topmost) fill, when that fill is an image.
bool top_fill_is_image(const doc::Element& el) {
  return !el.fills.empty() && el.fills[el.fills.size() - 1].paint.is<doc::Paint::Image>();
}

// The caller must already have checked that the shape takes a fill. The fill and the selection run
// as separate commands, and their updates are merged into one.
EditorResult<Update> fill_shape(Session& s, std::string_view path, doc::Id id, uint64_t node) {
  const doc::Element* el = s.index.element(s.document, node);
  command::Command fill;
  // An image already on top is replaced at its index, so repeated drops do not pile up fills;
  // otherwise a new fill is added.
  if (el && top_fill_is_image(*el))
    fill = command::SetPaint{paint(path), {id}, el->fills.size() - 1,
                             props::PaintStack{props::PaintStack::Fills{}}};
  else
    fill = command::AddPaint{paint(path), {id}, props::PaintStack{props::PaintStack::Fills{}}};
  auto u = s.execute(command::wrap(std::move(fill)));
  if (!u) return u;
  // A shape that is already the sole selection needs no "Select" command.
  if (s.selection.ids.size() == 1 && s.selection.ids.front() == id) return u;
  auto selected = s.execute(command::wrap(command::Select{{id}}));
  if (!selected) return std::unexpected(std::move(selected.error()));
  u->merge(std::move(*selected));
  return u;
}

double two_decimals(double v) {
  return std::max(std::round(v * 100.0) / 100.0, 1.0);
}

}  // namespace

EditorResult<Update> place(Session& s, std::vector<doc::Element> elements, std::optional<XY> at,
                           std::optional<View> view) {
  return s.execute(command::wrap(command::Place{at, view, std::move(elements)}));
}

EditorResult<void> place_into(Session& s, std::span<const doc::Element> elements,
                              const std::optional<XY>& at, const std::optional<View>& view,
                              std::vector<Step>& steps) {
  if (auto r = internal::check_drop(at, view); !r) return r;
  doc::Document temp;
  for (const doc::Element& e : elements)
    if (!e.kind.is<doc::ElementKind::Directive>()) temp.roots.push_back(e);
  // Directives were filtered out above, so content made only of them ends here as a success.
  if (temp.roots.empty()) return {};
  session::Mint mint = internal::mint_for(s);
  // Ids are renewed before the layout is computed, so the layout and the clip describe the same
  // elements. The layout must also come before `temp` is moved into the clip.
  clipboard::refresh_ids(temp.roots, mint);
  const doc::layout::Layout layout = internal::layout_alone(s, temp);
  clipboard::Clip clip = clipboard::Clip::from(std::move(temp), layout);
  const std::optional<clipboard::Box> bounds = clip.bounds();
  if (!bounds) return {};
  std::optional<uint64_t> parent;
  Offset offset{0, 0};
  // A drop point wins over the view and alone can choose a frame as parent; with only a view the
  // content goes to the page's roots, and with neither it keeps its own position.
  if (at) {
    parent = tool::frame_at(s, at->first, at->second);
    offset = centring(*bounds, at->first, at->second);
  } else if (view) {
    offset = centring(*bounds, view->x + view->w / 2, view->y + view->h / 2);
  }
  // Passing the child count as the insertion index puts the content after the existing children,
  // which is on top.
  auto placed = structure::clip_items(s, std::move(clip.roots), clip.placements, parent,
                                      child_count(s, parent), offset);
  if (!placed) return std::unexpected(std::move(placed.error()));
  internal::insert_selected(s, std::move(*placed), steps);
  return {};
}

EditorResult<Update> place_image(Session& s, std::string_view path, std::string_view name,
                                 std::optional<XY> at, std::optional<View> view,
                                 std::optional<doc::Id> target, double width, double height) {
  // A target that is gone or no longer takes a fill is not an error: the image becomes a layer
  // instead.
  if (target)
    if (const auto node = s.index.get(*target); node && takes_image_fill(s, *target))
      return fill_shape(s, path, *target, *node);
  double w = std::max(width, 1.0);
  double h = std::max(height, 1.0);
  if (view && view->w > 0 && view->h > 0) {
    // One factor for both sides keeps the proportions: 4000 × 3000 in a 1000 × 600 view gives
    // min(0.25, 0.2, 1) = 0.2, so 800 × 600.
    const double k = std::min({view->w / w, view->h / h, 1.0});
    w *= k;
    h *= k;
  }
  std::vector<doc::Element> layer;
  // Id 1 may already be in use on the page; `place_into` renews the ids before inserting.
  layer.push_back(element(doc::Id{1}, path, name, two_decimals(w), two_decimals(h)));
  return place(s, std::move(layer), at, view);
}

std::optional<doc::Id> image_target_at(const Session& s, double x, double y, double zoom) {
  // Only the leaf that was hit is considered; if it takes no fill, shapes beneath it are not
  // tried.
  const auto leaf = hit::leaf_at(s.index, s.document, x, y, zoom);
  if (!leaf) return std::nullopt;
  const doc::Id id = s.index.nodes[*leaf].id;
  if (!takes_image_fill(s, id)) return std::nullopt;
  return id;
}

bool takes_image_fill(const Session& s, doc::Id id) {
  const auto node = s.index.get(id);
  // An unknown id must return before the node lookup below, which needs a valid index.
  if (!node) return false;
  const session::Node& n = s.index.nodes[*node];
  if (n.kind != Kind::Rect && n.kind != Kind::Circle && n.kind != Kind::Vector) return false;
  if (n.hidden || n.locked) return false;
  return structure::place_in(s, *node) == structure::Place::Outside;
}

}  // namespace pelm::editor::import
