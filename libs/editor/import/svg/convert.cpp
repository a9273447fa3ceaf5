/*
 * Turns SVG bytes into one document element plus warnings. Import unpacks the bytes, checks the
 * nesting and runs convert on a thread with a large stack; convert reads the tree and hands it to
 * convert_tree. There a Walk descends the tree with an accumulated transform, makes leaves whose
 * boxes go into the shared Cx, and rebuilds groups, clips and masks around them. Last, assemble
 * fits the result under one named element and turns the root-space boxes into relative positions,
 * so it must run after the whole walk.
 */
#include "editor/import/svg/convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/stack_thread.h"
#include "base/thread_name.h"
#include "editor/import/svg/entry.h"
#include "editor/import/svg/geometry.h"
#include "editor/import/svg/stages.h"
#include "editor/import/svg/text.h"
#include "svg/read/reader.h"

namespace pelm::editor::import {
namespace {

using Elements = std::vector<doc::Element>;

// A frame is not counted here, so settle does not descend into one; assemble therefore settles the
// children of its clip frame one by one.
bool is_container(const doc::Element& e) {
  return e.kind.is<doc::ElementKind::Group>() || e.kind.is<doc::ElementKind::Mask>();
}

// The cast carries the number over, so both enums must list their modes in the same order. Normal
// is stored as no blend mode.
std::optional<doc::BlendMode> blend_of(svg::BlendMode b) {
  if (b == svg::BlendMode::Normal) return std::nullopt;
  return static_cast<doc::BlendMode>(static_cast<uint8_t>(b));
}

doc::Position position_at(double x, double y) {
  return doc::Position{doc::Coord::Value{x}, doc::Coord::Value{y}};
}

bool is_identity(const svg::Transform& t) {
  return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.e == 0 && t.f == 0;
}

// Only the geometry of a clip counts, so its shapes get a plain opaque fill and no stroke,
// whatever the source says.
ShapeStyle clip_style() {
  return ShapeStyle{.fill = svg::Paint{svg::Color{0, 0, 0}}, .fill_opacity = 1};
}

// Callers put the masking element last among the children, after the content it masks. Without a
// mode the mask acts as a clip.
doc::Element mask_element(doc::Id id, std::string name, std::optional<doc::MaskMode> mode,
                          Elements children) {
  doc::Element m(id, doc::ElementKind(doc::ElementKind::Mask{mode}));
  m.name = std::move(name);
  m.children = std::move(children);
  return m;
}

// Both boxes must be in corner form [x0, y0, x1, y1], as reach gives them, not the [x, y, w, h] of
// recorded boxes.
std::optional<Box4> union_of(std::optional<Box4> a, const Box4& b) {
  if (!a) return b;
  return Box4{std::min((*a)[0], b[0]), std::min((*a)[1], b[1]), std::max((*a)[2], b[2]),
              std::max((*a)[3], b[3])};
}

// The union of the reaches of all elements; none when any has none or there is no element.
std::optional<Box4> reach_all(const Cx& cx, const Elements& elements) {
  std::optional<Box4> u;
  for (const doc::Element& e : elements) {
    std::optional<Box4> r = cx.reach(e);
    if (!r) return std::nullopt;
    u = union_of(u, *r);
  }
  return u;
}

// The result of a clip: everything clipped away, the content unchanged, or one mask element.
struct ClipResult {
  // Gone comes with empty content and makes the caller drop the group. Unchanged hands the content
  // back, while One means the content is now a single mask element that can carry the group's own
  // style.
  enum class Kind { Gone, Unchanged, One } kind = Kind::Gone;
  Elements content;
};

// One conversion walk over a reader tree. It recurses once per nesting level; the import runs
// it on a thread with a 64 MiB stack, and the nesting is bounded before parsing.
bool any_blend(const Elements& elements) {
  bool found = false;
  walk_all(std::span<const doc::Element>(elements), [&](const doc::Element& e) {
    if (e.blend) found = true;
  });
  return found;
}

// A translucent group composites its content on its own before fading it, so a blend mode
// inside it never reaches what lies behind the group: such a group isolates.
void isolate_translucent(doc::Element& e) {
  // Written as a negated comparison so that a NaN opacity counts as not translucent.
  if (!is_container(e) || !e.opacity || !(e.opacity->value < 1)) return;
  if (any_blend(e.children)) e.flags.isolate = true;
}

// Keeps references only, so the tree and the context must outlive it. In each method t maps the
// node's user space to the root's, and the elements returned are in paint order. The depth grows
// with groups, clips and masks and is compared with MAX_CLIP_DEPTH to decide what can still be
// nested.
class Walk {
 public:
  Walk(const svg::Tree& tree, Cx& cx) : tree_(tree), cx_(cx) {}

  Elements node(svg::NodeId id, const Affine& t, size_t depth);
  Elements children(const std::vector<svg::NodeId>& ids, const Affine& t);
  Elements group(const svg::Group& g, const Affine& parent, size_t depth);

 private:
  Elements shape(const geom::Path& geometry, const svg::PathData* source, const Affine& t,
                 const ShapeStyle& style, const std::string& name);
  Elements path(const svg::Path& p, const Affine& t);
  Elements text(const svg::Text& node, const Affine& t, size_t depth);
  Elements clip_shapes(const svg::Group& g, const Affine& t, size_t depth);
  ClipResult clip(Elements content, const svg::ClipPath& k, const Affine& t, size_t depth);
  std::optional<doc::Element> mask(Elements content, const svg::Mask& m, const Affine& t,
                                   size_t depth);
  bool is_plain_rectangle(const doc::Element& e) const;
  Elements finish_group(Elements elements, const svg::Group& g, size_t depth);

  const svg::Tree& tree_;
  Cx& cx_;
};

// Used when the single wrapper group below the root is skipped. Depth 1 is what the children would
// have had if that group had been walked from depth 0.
Elements Walk::children(const std::vector<svg::NodeId>& ids, const Affine& t) {
  Elements out;
  for (const svg::NodeId id : ids) {
    for (doc::Element& e : node(id, t, 1)) out.push_back(std::move(e));
  }
  return out;
}

// Returns at most one element: several pieces, such as a fill and a stroke kept apart, are
// gathered in a group with the shape's name. Callers such as mask rely on this. The source may be
// null for geometry that does not come from the tree.
Elements Walk::shape(const geom::Path& geometry, const svg::PathData* source, const Affine& t,
                     const ShapeStyle& style, const std::string& name) {
  std::vector<geometry::Piece> pieces = geometry::shape(geometry, source, t, style, name, cx_);
  Elements out;
  for (geometry::Piece& p : pieces) {
    // The box is recorded before the element is moved away, because its id is the key under which
    // settle and reach find it.
    cx_.leaves(p.element.id, p.box);
    out.push_back(std::move(p.element));
  }
  if (out.size() < 2) return out;
  Elements one;
  one.push_back(cx_.group_of(name, std::move(out)));
  return one;
}

Elements Walk::path(const svg::Path& p, const Affine& t) {
  if (!p.visible) return {};
  ShapeStyle style;
  if (p.fill) {
    style.fill = p.fill->paint;
    style.fill_opacity = p.fill->opacity;
  }
  // Points into the reader's tree, which stays alive for the whole conversion.
  style.stroke = p.stroke ? &*p.stroke : nullptr;
  style.stroke_first = p.paint_order == svg::PaintOrder::StrokeAndFill;
  // The fill rule belongs to the fill, so a path that is only stroked falls back to non-zero.
  const svg::FillRule rule = p.fill ? p.fill->rule : svg::FillRule::NonZero;
  return shape(path_of(p.data, rule), &p.data, t, style, p.id.empty() ? "Path" : p.id);
}

Elements Walk::text(const svg::Text& node, const Affine& t, size_t depth) {
  // Makes sure the font set exists before the text is tried; the returned reference is not needed.
  cx_.font_set();
  // Text that can stay editable becomes one text element. The rest is drawn from the outline group
  // the reader made, with a warning.
  if (std::optional<geometry::Piece> made = lettering::simple(node, t, cx_)) {
    cx_.leaves(made->element.id, made->box);
    Elements out;
    out.push_back(std::move(made->element));
    return out;
  }
  cx_.warn("text \"" + lettering::excerpt(node) + "\" converted to outlines");
  // A text without an outline group refers to node 0, the root; it has nothing to draw.
  const auto* g = node.outline.index == tree_.root.index || node.outline.index >= tree_.nodes.size()
                      ? nullptr
                      : std::get_if<svg::Group>(&tree_.node(node.outline));
  if (!g) return {};
  Elements out = group(*g, t, depth);
  const std::string name = node.id.empty() ? "Text" : node.id;
  // A lone outline takes the text's name directly; only several are wrapped in a new group.
  if (out.size() == 1) {
    out[0].name = name;
    return out;
  }
  if (out.empty()) return out;
  Elements one;
  one.push_back(cx_.group_of(name, std::move(out)));
  return one;
}

// Dispatches on the kind of node. An image yields a warning and no element, so a group that holds
// nothing else comes out empty and vanishes.
Elements Walk::node(svg::NodeId id, const Affine& t, size_t depth) {
  const svg::Node& n = tree_.node(id);
  if (const auto* g = std::get_if<svg::Group>(&n)) return group(*g, t, depth);
  if (const auto* p = std::get_if<svg::Path>(&n)) return path(*p, t);
  if (const auto* image = std::get_if<svg::Image>(&n)) {
    cx_.warn(image->id.empty() ? "embedded image dropped"
                               : "embedded image \"" + image->id + "\" dropped");
    return {};
  }
  if (const auto* tx = std::get_if<svg::Text>(&n)) return text(*tx, t, depth);
  return {};
}

// Collects the shapes that form a clip region, with each group's transform applied on the way
// down. Text takes part through its outlines.
Elements Walk::clip_shapes(const svg::Group& g, const Affine& t, size_t depth) {
  Elements out;
  for (const svg::NodeId id : g.children) {
    const svg::Node& n = tree_.node(id);
    if (const auto* p = std::get_if<svg::Path>(&n)) {
      // Only the filled area of a visible path clips; a path with a stroke alone contributes
      // nothing.
      if (!p->fill || !p->visible) continue;
      for (doc::Element& e : shape(path_of(p->data, p->fill->rule), &p->data, t, clip_style(),
                                   p->id.empty() ? "Clip shape" : p->id)) {
        out.push_back(std::move(e));
      }
    } else if (const auto* h = std::get_if<svg::Group>(&n)) {
      const Affine th = compose(t, affine_of(h->transform));
      Elements shapes = clip_shapes(*h, th, depth + 1);
      if (!shapes.empty() && h->clip_path && depth <= MAX_CLIP_DEPTH) {
        // A group inside the clip may have a clip of its own. If that removes everything, the
        // group adds no shape to the region, but its siblings still do.
        ClipResult r = clip(std::move(shapes), tree_.clip_path(*h->clip_path), th, depth);
        shapes = r.kind == ClipResult::Kind::Gone ? Elements{} : std::move(r.content);
      }
      for (doc::Element& e : shapes) out.push_back(std::move(e));
    } else if (const auto* tx = std::get_if<svg::Text>(&n)) {
      if (tx->outline.index == tree_.root.index || tx->outline.index >= tree_.nodes.size())
        continue;
      const auto* og = std::get_if<svg::Group>(&tree_.node(tx->outline));
      if (!og) continue;
      for (doc::Element& e : clip_shapes(*og, compose(t, affine_of(og->transform)), depth + 1)) {
        out.push_back(std::move(e));
      }
    }
  }
  return out;
}

// Tells whether the element's reach is exactly its area, so that a comparison of boxes can replace
// a mask. That takes four straight edges, corners on the box, no stroke to widen it and a rotation
// by quarter turns.
bool Walk::is_plain_rectangle(const doc::Element& e) const {
  const auto* v = e.kind.get_if<doc::ElementKind::Vector>();
  if (!v || !e.strokes.empty()) return false;
  const doc::VectorNetwork& net = *v->network;
  if (net.nodes.size() != 4 || net.edges.size() != 4 || net.regions.size() != 1) return false;
  for (const doc::VEdge& edge : net.edges) {
    if (edge.ha != std::pair<double, double>{0, 0} || edge.hb != std::pair<double, double>{0, 0}) {
      return false;
    }
  }
  auto it = cx_.boxes.find(e.id.value);
  if (it == cx_.boxes.end()) return false;
  // The box is rounded to 4 decimals, so that it can be compared exactly with the node
  // coordinates.
  const double w = round_to(it->second[2], 4), h = round_to(it->second[3], 4);
  for (const doc::VNode& n : net.nodes) {
    // Each coordinate must be 0 or the full side. For a 100 × 50 box a node at (100, 50) passes,
    // while one at (50, 0) shows another shape.
    if ((n.x != 0 && n.x != w) || (n.y != 0 && n.y != h)) return false;
  }
  return std::fmod(e.rare->rotation.value_or(0.0), 90.0) == 0;
}

// Clips content to k and then to the clip path that k itself may refer to. The transform of k
// applies to its own shapes only, so the nested clip starts again from t.
ClipResult Walk::clip(Elements content, const svg::ClipPath& k, const Affine& t, size_t depth) {
  const Affine tk = compose(t, affine_of(k.transform));
  Elements shapes = clip_shapes(tree_.group(k.root), tk, depth + 1);
  // An empty region hides everything, and a default ClipResult means Gone.
  if (shapes.empty()) return {};
  doc::Element e = shapes.size() == 1
                       ? std::move(shapes[0])
                       : cx_.group_of(k.id.empty() ? "Clip path" : k.id, std::move(shapes));
  if (is_plain_rectangle(e)) {
    const std::optional<Box4> er = cx_.reach(e);
    // If the extent of any content element is unknown, nothing can be said about fitting, and the
    // mask is made.
    const std::optional<Box4> u = er ? reach_all(cx_, content) : std::nullopt;
    if (er && u) {
      const double w = (*er)[2] - (*er)[0], h = (*er)[3] - (*er)[1];
      // Allows for rounding in proportion to the size: a 100 × 50 region gets (100 + 1)·1e-6,
      // about 0.0001.
      const double tol = (std::max(std::abs(w), std::abs(h)) + 1) * 1e-6;
      if ((*u)[0] >= (*er)[0] - tol && (*u)[1] >= (*er)[1] - tol && (*u)[2] <= (*er)[0] + w + tol &&
          (*u)[3] <= (*er)[1] + h + tol) {
        // The content lies inside this rectangle, so the clip has no visible effect and no mask is
        // made. A nested clip may still cut something and is tried on the same content.
        if (k.clip_path)
          return clip(std::move(content), tree_.clip_path(*k.clip_path), t, depth + 1);
        return {ClipResult::Kind::Unchanged, std::move(content)};
      }
    }
  }
  // The clip shape goes last, behind which the mask element keeps the content in paint order.
  content.push_back(std::move(e));
  doc::Element m = mask_element(cx_.take_id(), "Mask group", std::nullopt, std::move(content));
  Elements one;
  one.push_back(std::move(m));
  if (k.clip_path) {
    // The mask just made becomes the content of the nested clip. If that region is empty the
    // result is Gone and the mask is discarded with it.
    ClipResult r = clip(std::move(one), tree_.clip_path(*k.clip_path), t, depth + 1);
    // The outer clip keeps or masks the one mask element; either way one element remains.
    if (r.kind == ClipResult::Kind::Unchanged) r.kind = ClipResult::Kind::One;
    return r;
  }
  return {ClipResult::Kind::One, std::move(one)};
}

// Gives one element with the content masked, or none when the mask draws nothing and so hides the
// content. The caller then drops the whole group.
std::optional<doc::Element> Walk::mask(Elements content, const svg::Mask& m, const Affine& t,
                                       size_t depth) {
  Elements inner;
  for (const svg::NodeId id : tree_.group(m.root).children) {
    for (doc::Element& e : node(id, t, depth + 1)) inner.push_back(std::move(e));
  }
  if (inner.empty()) return std::nullopt;
  const std::string name = m.id.empty() ? "Mask" : m.id;
  doc::Element n = inner.size() == 1 ? std::move(inner[0]) : cx_.group_of(name, std::move(inner));
  const svg::Rect& r = m.rect;
  const auto map = [&](double x, double y) {
    return geom::Pt{t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]};
  };
  // Two opposite corners describe the mapped region only when the transform has no rotation or
  // skew, which is why no_skew is part of the test below.
  const geom::Pt a = map(r.left(), r.top()), b = map(r.right(), r.bottom());
  const bool no_skew = std::abs(t[1]) < 1e-12 && std::abs(t[2]) < 1e-12;
  const auto [w, h] = cx_.size;
  // A region over the whole image cuts nothing that can be seen. For a 100 × 50 image, one from
  // (-10, -5) to (110, 55) covers it and needs no extra mask.
  const bool covers = std::max(a.x, b.x) >= w && std::max(a.y, b.y) >= h &&
                      std::min(a.x, b.x) <= 0 && std::min(a.y, b.y) <= 0;
  if (!(no_skew && covers)) {
    geom::Path rect;
    rect.move_to(r.left(), r.top());
    rect.line_to(r.right(), r.top());
    rect.line_to(r.right(), r.bottom());
    rect.line_to(r.left(), r.bottom());
    rect.close();
    Elements region = shape(rect, nullptr, t, clip_style(), "Mask region");
    if (region.empty()) return std::nullopt;
    Elements kids;
    kids.push_back(std::move(n));
    kids.push_back(std::move(region[0]));
    // Otherwise the mask's drawing is first clipped to its region by an inner mask without a mode.
    // The region is the last child, as the masking one.
    n = mask_element(cx_.take_id(), name, std::nullopt, std::move(kids));
  }
  Elements kids = std::move(content);
  kids.push_back(std::move(n));
  const doc::MaskMode mode =
      m.kind == svg::MaskType::Alpha ? doc::MaskMode::Alpha : doc::MaskMode::Luminance;
  doc::Element out = mask_element(cx_.take_id(), "Mask group", mode, std::move(kids));
  if (!m.mask) return out;
  Elements one;
  one.push_back(std::move(out));
  // A mask that has a mask of its own applies that one to the result so far. If it draws nothing,
  // the whole result is none.
  return mask(std::move(one), tree_.mask(*m.mask), t, depth + 1);
}

// Builds the children first, then applies the clip, the mask and last the group's opacity, blend
// mode and isolation. A group left without elements disappears.
Elements Walk::group(const svg::Group& g, const Affine& parent, size_t depth) {
  const Affine t = compose(parent, affine_of(g.transform));
  if (g.has_filters) cx_.warn("filters are not imported: dropped (content drawn unfiltered)");
  Elements elements;
  for (const svg::NodeId id : g.children) {
    for (doc::Element& e : node(id, t, depth + 1)) elements.push_back(std::move(e));
  }
  if (elements.empty()) return {};
  bool one_made = false;
  // Beyond the limit clips and masks are left out with a warning, which bounds how deeply mask
  // elements can nest in the result.
  if (depth <= MAX_CLIP_DEPTH) {
    if (g.clip_path) {
      ClipResult r = clip(std::move(elements), tree_.clip_path(*g.clip_path), t, depth);
      if (r.kind == ClipResult::Kind::Gone) return {};
      elements = std::move(r.content);
      one_made = r.kind == ClipResult::Kind::One;
    }
    if (g.mask) {
      std::optional<doc::Element> m = mask(std::move(elements), tree_.mask(*g.mask), t, depth);
      if (!m) return {};
      elements.clear();
      elements.push_back(std::move(*m));
      one_made = true;
    }
  } else {
    if (g.clip_path) cx_.warn("clip path nested too deep: dropped");
    if (g.mask) cx_.warn("mask nested too deep: dropped");
  }
  // The one mask element stands for the group, so it takes the group's name and style directly and
  // no further group is needed.
  if (one_made) {
    doc::Element e = std::move(elements[0]);
    if (!g.id.empty()) e.name = g.id;
    if (g.opacity < 1) e = fold_opacity(std::move(e), g.opacity);
    e.blend = blend_of(g.blend_mode);
    if (g.isolate) e.flags.isolate = true;
    // Comes after the opacity is folded in, since it looks at the final value.
    isolate_translucent(e);
    Elements one;
    one.push_back(std::move(e));
    return one;
  }
  return finish_group(std::move(elements), g, depth);
}

// Decides whether a group without clip or mask in the result survives as an element. A group that
// has no visible effect dissolves into its children, one child can carry the group's style itself,
// and otherwise a new group is made. Past MAX_CLIP_DEPTH no group is made and the opacity moves to
// the children.
Elements Walk::finish_group(Elements elements, const svg::Group& g, size_t depth) {
  const size_t n = elements.size();
  const double o = g.opacity;
  const bool normal = g.blend_mode == svg::BlendMode::Normal;
  const bool shallow = depth <= MAX_CLIP_DEPTH;
  // Fading children one by one looks different from fading the group where they overlap, because
  // the lower one shows through. With several children it is therefore used only together with a
  // warning.
  auto fold_each = [&](Elements els) {
    for (doc::Element& e : els) {
      e = fold_opacity(std::move(e), o);
      isolate_translucent(e);
    }
    return els;
  };
  // Without with_style only the opacity is set, for groups known to have a normal blend mode and
  // no isolation.
  auto wrap = [&](std::string name, Elements els, bool with_style) {
    doc::Element grp = cx_.group_of(std::move(name), std::move(els));
    if (o < 1) grp.opacity = doc::Bound<double>(round_to(o, 6));
    if (with_style) {
      grp.blend = blend_of(g.blend_mode);
      grp.flags.isolate = g.isolate;
    }
    isolate_translucent(grp);
    Elements one;
    one.push_back(std::move(grp));
    return one;
  };
  const char* too_deep = "group opacity nested too deep: applied to each child";
  // An unnamed group around one child hands its style to that child. A child with its own blend
  // mode allows this only if the group adds nothing, since one element cannot hold two blend modes
  // and opacity around a blend needs its own group.
  if (g.id.empty() && n == 1 && (!elements[0].blend || (o >= 1 && normal && !g.isolate))) {
    doc::Element& child = elements[0];
    if (o < 1) child = fold_opacity(std::move(child), o);
    if (!normal) child.blend = blend_of(g.blend_mode);
    // Isolation concerns what happens among children, so it is set only on a child that can have
    // some.
    if (g.isolate && is_container(child)) child.flags.isolate = true;
    isolate_translucent(child);
    return elements;
  }
  if (!normal || !g.id.empty() || g.isolate) {
    if (shallow) return wrap(g.id.empty() ? "Group" : g.id, std::move(elements), true);
    // Too deep for a group: the name, blend mode and isolation are given up and only the opacity
    // is kept.
    if (o >= 1) return elements;
    if (n < 2) return fold_each(std::move(elements));
    cx_.warn(too_deep);
    return fold_each(std::move(elements));
  }
  if (n > 1 && o >= 1) {
    // Several children of an unnamed opaque group join the parent's list if the group does not
    // transform them. A group with a transform is kept, so that its parts stay together.
    if (!shallow || is_identity(g.transform)) return elements;
    return wrap("Group", std::move(elements), false);
  }
  if (n > 1) {
    if (shallow) return wrap("Group", std::move(elements), false);
    cx_.warn(too_deep);
    return fold_each(std::move(elements));
  }
  if (o >= 1) return elements;
  // Here a single child has its own blend mode and the group is translucent. The new group carries
  // the opacity, and isolate_translucent keeps the blend inside it.
  if (shallow) return wrap("Group", std::move(elements), false);
  return fold_each(std::move(elements));
}

// An empty text counts as blank too, as all_of is true for an empty range.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

// Makes the single element that the import returns. Content within the image's size becomes a
// group, or stays one leaf; content that sticks out, has no known extent or is empty goes into a
// clipping frame of the image's size.
doc::Element assemble(Elements elements, const std::string& name, Cx& cx) {
  const auto [w, h] = cx.size;
  const double tol = (std::max(std::abs(w), std::abs(h)) + 1) * 1e-6;
  const std::optional<Box4> u = elements.empty() ? std::nullopt : reach_all(cx, elements);
  const bool fits =
      u && (*u)[0] >= -tol && (*u)[1] >= -tol && (*u)[2] <= w + tol && (*u)[3] <= h + tol;
  if (fits) {
    const bool blends = any_blend(elements);
    // The first element exists here, because fits is false for an empty list.
    if (elements.size() > 1 || is_container(elements[0]) || blends) {
      doc::Element grp = cx.group_of(name, std::move(elements));
      // Keeps blend modes of the import from acting on what lies beneath it in the document.
      grp.flags.isolate = blends;
      if (std::optional<Box4> b = cx.settle(grp)) grp.position = position_at((*b)[0], (*b)[1]);
      return grp;
    }
    doc::Element only = std::move(elements[0]);
    if (std::optional<Box4> b = cx.settle(only)) {
      only.position = position_at(round_to((*b)[0], 4), round_to((*b)[1], 4));
    }
    only.name = name;
    return only;
  }
  doc::Element frame(cx.take_id(), doc::ElementKind(doc::ElementKind::Frame{}));
  frame.name = "Clip";
  // With the frame at the origin, the children's root-space boxes can be used as their positions
  // directly.
  frame.position = position_at(0, 0);
  frame.size = doc::Size{doc::Dim::Fixed{w}, doc::Dim::Fixed{h}};
  frame.flags.clip = true;
  for (doc::Element& child : elements) {
    if (std::optional<Box4> b = cx.settle(child)) {
      child.position = position_at(round_to((*b)[0], 4), round_to((*b)[1], 4));
    }
  }
  frame.children = std::move(elements);
  Elements kids;
  kids.push_back(std::move(frame));
  doc::Element grp = cx.group_of(name, std::move(kids));
  grp.position = position_at(0, 0);
  return grp;
}

}  // namespace

SvgImport convert_tree(const svg::Tree& tree, std::string_view name, Cx& cx) {
  // Set before the walk, because mask compares its region with this size, as assemble does later
  // with the content.
  cx.size = {tree.size.width, tree.size.height};
  const std::string title = blank(name) ? "SVG" : std::string(name);
  Walk walk(tree, cx);
  const svg::Group& root = tree.group(tree.root);
  Elements elements;
  const svg::Group* only =
      root.children.size() == 1 ? std::get_if<svg::Group>(&tree.node(root.children[0])) : nullptr;
  // A single wrapper group that only transforms would add a useless level, so it is skipped and
  // its transform passed on. Anything else on it, even a name, keeps it.
  if (only && only->id.empty() && only->opacity >= 1 && !only->clip_path && !only->mask &&
      !only->has_filters && only->blend_mode == svg::BlendMode::Normal && !only->isolate) {
    elements = walk.children(only->children, affine_of(only->transform));
  } else {
    for (const svg::NodeId id : root.children) {
      for (doc::Element& e : walk.node(id, IDENTITY, 0)) elements.push_back(std::move(e));
    }
  }
  SvgImport out;
  out.element = assemble(std::move(elements), title, cx);
  out.warnings = std::move(cx.warnings).take();
  out.size = cx.size;
  return out;
}

std::expected<SvgImport, std::string> convert(std::string_view text, std::string_view name,
                                              std::function<text::fonts::Fonts()> make_fonts) {
  // Declared before the options and so destroyed after them, as their text layout is built from
  // this context.
  Cx cx;
  cx.make_fonts = std::move(make_fonts);
  svg::Options options;
  options.font_family = "Inter";
  options.text_layout = std::make_shared<EngineTextLayout>(cx);
  std::expected<svg::Tree, svg::Error> tree = svg::read(text, options);
  if (!tree) return std::unexpected("not a readable SVG: " + tree.error().message);
  // The tree must live until this returns, since shape styles point to strokes inside it.
  return convert_tree(*tree, name, cx);
}

// The null function leaves make_fonts empty, and the first text node then loads the system fonts.
std::expected<SvgImport, std::string> import(std::string_view bytes, std::string_view name) {
  return import(bytes, name, nullptr);
}

std::expected<SvgImport, std::string> import(std::string_view bytes, std::string_view name,
                                             std::function<text::fonts::Fonts()> make_fonts) {
  std::expected<std::string, std::string> text = decompress_svg(bytes);
  if (!text) return std::unexpected(text.error());
  // An empty text has no nesting to check; it goes on to the reader, which decides about it.
  if (!text->empty()) {
    // Runs before the parser and the recursive walk, whose stack use grows with the nesting.
    if (auto deep = check_nesting(*text); !deep) return std::unexpected(deep.error());
  }
  std::optional<std::expected<SvgImport, std::string>> result;
  const std::string owned_name(name);
  // The function works on this call's locals by reference, and the result is read only after
  // run_with_stack has returned.
  const bool ran = base::run_with_stack(SVG_IMPORT_STACK, [&] {
    base::set_thread_name("svg-import");
    // An exception that escapes a thread's function ends the program, so everything is caught here
    // and turned into an error value.
    try {
      result = convert(*text, owned_name, std::move(make_fonts));
    } catch (...) {
      // An internal fault must not take the application down; its details mean nothing to
      // the user.
      result = std::unexpected(std::string("the SVG could not be converted"));
    }
  });
  if (!ran) {
    return std::unexpected(
        std::string("the SVG could not be imported: the import thread could not be started"));
  }
  if (!result) return std::unexpected(std::string("the SVG could not be converted"));
  return std::move(*result);
}

}  // namespace pelm::editor::import
