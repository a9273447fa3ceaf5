/*
 * Turns SVG text into a flat list of nodes that refer to each other by index. read() prepares the
 * document and hands it to a Resolver, whose run() sets up the root and then works through a stack
 * of pending steps instead of recursing. enter() computes an element's style and passes it on by
 * element name; open_group() adds a group where one is needed and schedules finish(), which
 * attaches clip path and mask once the content exists. The style stack is cut back in step with
 * the work stack, and a failure empties the work stack to end the walk.
 */
#include "svg/read/reader.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "svg/internal/grammar.h"
#include "svg/internal/image_data.h"
#include "svg/internal/resolver.h"
#include "svg/internal/shapes.h"

namespace pelm::svg {

// No exception derived from std::exception leaves this function; it becomes an Error instead.
// bad_alloc derives from that class too, so its handler has to come first to keep its own message.
// The prepared document is a local that outlives the resolver working on it.
std::expected<Tree, Error> read(std::string_view text, const Options& options) {
  try {
    auto doc = internal::prepare(text);
    if (!doc) return std::unexpected(doc.error());
    internal::Resolver resolver(**doc, options);
    return resolver.run();
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error{"the SVG needs more memory than there is"});
  } catch (const std::exception&) {
    return std::unexpected(Error{"the SVG could not be read"});
  }
}

}  // namespace pelm::svg

namespace pelm::svg::internal {
namespace {

// Besides choosing enter_shape(), this list decides what a clip path may contain: shapes, text and
// uses pass there, groups do not.
bool is_shape(std::string_view name) {
  return name == "path" || name == "rect" || name == "circle" || name == "ellipse" ||
         name == "line" || name == "polyline" || name == "polygon";
}

// Declared ahead because run() needs it before its definition; both unnamed namespaces in this
// file are the same one.
bool passes_conditions(pugi::xml_node el, std::string_view language);

// Elements missing from this list, such as defs, clipPath, mask, marker and the gradients, draw
// nothing where they stand, and neither do their children. A symbol is listed because a use enters
// its target through the same path; enter() drops it in other cases.
bool is_renderable(std::string_view name) {
  return is_shape(name) || name == "g" || name == "a" || name == "switch" || name == "svg" ||
         name == "use" || name == "text" || name == "image" || name == "symbol";
}

}  // namespace

// The first error is kept, as later ones may only follow from it. Clearing the pending work ends
// the loop in run(), but the current step goes on, so callers must still return when a call
// reports failure.
void Resolver::fail(std::string message) {
  if (!error_) error_ = Error{std::move(message)};
  work_.clear();
}

// Callers keep the index and not a reference, since a later push can move the whole stack.
uint32_t Resolver::push_style(const Style& s) {
  styles_.push_back(s);
  return uint32_t(styles_.size() - 1);
}

// Appends the node and links it into its parent's children; an empty result means the walk has
// already failed. The parent must be a Group. A parent index equal to the new node's own index
// stands for no parent.
std::optional<NodeId> Resolver::add_node(Node node, NodeId parent) {
  if (tree_.nodes.size() >= MAX_NODES) {
    fail("the SVG has more than " + std::to_string(MAX_NODES) +
         " elements once its use references are expanded");
    return std::nullopt;
  }
  const NodeId id{uint32_t(tree_.nodes.size())};
  tree_.nodes.push_back(std::move(node));
  // The parent is looked up after the push, because the list may have been moved by it.
  if (parent.index != id.index) std::get<Group>(tree_.nodes[parent.index]).children.push_back(id);
  return id;
}

// The computed style of an element outside the walk (clip paths, masks, gradient stops): the
// cascade applied from the root down through its ancestors.
Style Resolver::style_chain(pugi::xml_node el) const {
  std::vector<pugi::xml_node> path;
  // Collected from the element upwards and applied in reverse below, so that each element inherits
  // from its already computed parent. The climb ends at the document node, which is not an
  // element.
  for (pugi::xml_node n = el; n && n.type() == pugi::node_element; n = n.parent())
    path.push_back(n);
  Style s = Style::initial(options_.font_size);
  const Viewport vp{tree_.size.width, tree_.size.height};
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    s = compute_style(s, doc_.specified(*it), vp);
  return s;
}

// True if drawing `target` from this use would never end: the use lies inside the target, or an
// enclosing use already draws the target or lies inside it. If group `a` uses `b` and `b` uses
// `a`, the inner use of `a` is caught because the enclosing use of `b` sits inside `a`.
bool Resolver::in_use_chain(const Ctx& ctx, pugi::xml_node use, pugi::xml_node target) const {
  auto is_ancestor_or_self = [&](pugi::xml_node n) {
    for (; n; n = n.parent())
      if (n == target) return true;
    return false;
  };
  if (is_ancestor_or_self(use)) return true;
  // Each entry names its enclosing use by index, and 0 means there is none.
  for (uint32_t i = ctx.chain; i != 0; i = chains_[i].parent) {
    if (chains_[i].target == target || is_ancestor_or_self(chains_[i].use)) return true;
  }
  return false;
}

std::expected<Tree, Error> Resolver::run() {
  const pugi::xml_node root = doc_.root();
  Style initial = Style::initial(options_.font_size);
  const auto vb = parse_view_box(root.attribute("viewBox").value());
  auto side = [&](const char* name, float vb_side) {
    pugi::xml_attribute a = root.attribute(name);
    const auto l = a ? parse_length(a.value()) : std::nullopt;
    // A missing or unreadable side, or one in percent, rests on the viewBox, or on 100 without
    // one. With a viewBox 200 wide, width="50%" gives 100 and no width gives 200.
    const float base = vb ? vb_side : 100.0f;
    if (!l || l->unit == Unit::Percent) return l ? to_f32(base * l->value / 100) : base;
    return to_user(*l, Axis::Other, options_.font_size, Viewport{});
  };
  const float w = side("width", vb ? vb->width : 0), h = side("height", vb ? vb->height : 0);
  // Written as a negation so that NaN, which fails any comparison, is refused together with zero
  // and negative sizes.
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
    return std::unexpected(Error{"the SVG has no drawable size (its width or height is zero)"});
  tree_.size = {w, h};
  // Most elements make one node, a transformed shape two (its group and the path): reserving
  // for two per element avoids the copy a growing list makes at its peak.
  tree_.nodes.reserve(std::min(2 * doc_.element_count() + 16, MAX_NODES));
  // Pushed directly, since add_node() links to a parent and the root has none. It is there even
  // when nothing is drawn.
  tree_.nodes.push_back(Group{});
  tree_.root = NodeId{0};

  // Percentages inside the root are taken of the viewBox, not of the final size. With a viewBox of
  // 24 by 24 on a 480 by 480 image, 50% is 12 units, which the root transform then scales to 240.
  const Viewport vp = vb ? Viewport{vb->width, vb->height} : Viewport{w, h};
  const Style root_style = compute_style(initial, doc_.specified(root), vp);
  // A root that fails its conditions draws nothing, like any other element.
  if (root_style.display_none || !passes_conditions(root, options_.language))
    return std::move(tree_);
  const uint32_t si = push_style(root_style);
  Ctx base{si, tree_.root, Transform{}, 1, 0, vp, Mode::Normal};
  Transform ts;
  if (vb)
    ts = view_box_transform(*vb, parse_aspect_ratio(root.attribute("preserveAspectRatio").value()),
                            tree_.size);
  // With an identity transform and no effects this adds no group, and the children hang directly
  // from the root node.
  auto content = open_group(root, base, si, ts, false);
  if (!content) return std::move(tree_);
  push_children(root.first_child(), *content, false);

  // The last step pushed runs first, so whatever a step schedules is completed before the steps
  // that were already waiting below it.
  while (!work_.empty()) {
    // Taken out of the stack before it runs, because the handlers push new work and may move the
    // storage.
    Work w = std::move(work_.back());
    work_.pop_back();
    switch (w.kind) {
      case Work::Kind::Enter:
        enter(w);
        break;
      case Work::Kind::Finish:
        finish(w);
        break;
      case Work::Kind::ContentDone:
        // One entry per walk: a marker drawn at several vertices has several.
        if (auto it = std::find(open_refs_.begin(), open_refs_.end(), key_of(w.el));
            it != open_refs_.end())
          open_refs_.erase(it);
        // The minimum keeps resize() from growing the stack when it is already shorter than the
        // mark.
        styles_.resize(std::min<size_t>(styles_.size(), w.style_mark));
        break;
    }
  }
  // An error wins over the part of the tree built so far, which is thrown away.
  if (error_) return std::unexpected(*error_);
  return std::move(tree_);
}

namespace {

// Conditional processing: `requiredExtensions` never holds; `systemLanguage` holds when one of
// its tags matches the language or its primary part.
bool passes_conditions(pugi::xml_node el, std::string_view language) {
  // One pass over the attributes: most elements have neither.
  const char* langs = nullptr;
  for (pugi::xml_attribute a : el.attributes()) {
    const char* name = a.name();
    if (name[0] == 'r' && std::string_view(name) == "requiredExtensions") return false;
    if (name[0] == 's' && std::string_view(name) == "systemLanguage") langs = a.value();
  }
  if (!langs) return true;
  std::string_view list = langs;
  const std::string_view primary = language.substr(0, language.find('-'));
  // An empty list never enters the loop, so an empty systemLanguage attribute fails the condition,
  // unlike a missing one.
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view tag = trim(list.substr(0, comma));
    // For the language en-US the primary part is en: the tags en-US, en and en-GB all hold, while
    // fr does not.
    if (iequals(tag, language) || iequals(tag, primary) ||
        iequals(tag.substr(0, tag.find('-')), primary))
      return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

// Schedules the child elements one level deeper than their parent. For a switch only the first
// child that can be drawn and meets its conditions is taken. Style plays no part in that choice,
// so a chosen child with display none leaves the switch empty.
void Resolver::push_children(pugi::xml_node first, const Ctx& ctx, bool only_first_allowed) {
  std::vector<pugi::xml_node> kids;
  for (pugi::xml_node c = first; c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (only_first_allowed) {
      if (!is_renderable(local_name(c)) || doc_.foreign(c) ||
          !passes_conditions(c, options_.language))
        continue;
      kids.push_back(c);
      break;
    }
    kids.push_back(c);
  }
  Ctx child = ctx;
  child.depth = ctx.depth + 1;
  // Pushed from last to first so that the first child is popped first; nodes are then added in
  // document order, which is the painting order.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    work_.push_back(Work{Work::Kind::Enter, *it, child});
}

// Returns the context in which the element's content is to be drawn. Without effects, references,
// a transform or `force`, that is the caller's context with the new style and no node is added. An
// empty result means that the element draws nothing, and callers must stop there.
std::optional<Ctx> Resolver::open_group(pugi::xml_node el, const Ctx& ctx, uint32_t si,
                                        const Transform& ts, bool force) {
  // Checked before anything is added, so a transform that overflowed hides the element with all
  // its content and leaves no node.
  if (!ts.is_finite()) return std::nullopt;
  const Style& s = styles_[si];
  const bool normal = ctx.mode == Mode::Normal;
  // Opacity, blending, filters and masks count only in normal drawing; clip content is pure
  // geometry, though it may itself be clipped.
  const bool effects =
      normal && (s.opacity < 1 || s.has_filter || s.blend_mode != BlendMode::Normal || s.isolate ||
                 !s.mask.empty());
  const bool refs = !s.clip_path.empty() || (normal && !s.mask.empty());
  const std::string_view id = el.attribute("id").value();
  Ctx out = ctx;
  out.style = si;
  if (!force && !effects && !refs && ts.is_identity()) return out;
  Group g;
  // Callers force a group to keep an element's id. For shapes and images the id goes on the path
  // or image node instead, so it is not repeated here.
  if (force) g.id = id;
  g.transform = ts;
  // The group's own transform applies first, then those of its ancestors.
  g.abs_transform = ctx.abs.pre_concat(ts);
  if (normal) {
    g.opacity = s.opacity;
    g.blend_mode = s.blend_mode;
    g.isolate = s.isolate;
    g.has_filters = s.has_filter;
  }
  auto node = add_node(std::move(g), ctx.parent);
  if (!node) return std::nullopt;
  out.parent = *node;
  out.abs = ctx.abs.pre_concat(ts);
  if (refs) {
    // The finishing step keeps the outer context: its parent is where the group sits.
    Work f{Work::Kind::Finish, el, ctx};
    f.ctx.style = si;
    f.group = *node;
    // finish() cuts the style stack back to this index, which removes this element's style and
    // those pushed above it.
    f.style_mark = si;
    // Scheduled before the caller adds any content. The children therefore land above it on the
    // stack, and it runs when the group is complete and can be measured.
    work_.push_back(f);
  }
  return out;
}

void Resolver::enter(const Work& w) {
  const pugi::xml_node el = w.el;
  const Ctx& ctx = w.ctx;
  // The depth counts steps through uses as well as nesting in the text, so a chain of shallow
  // groups is also stopped here.
  if (ctx.depth > MAX_DEPTH) {
    fail("the SVG nests more than " + std::to_string(MAX_DEPTH) +
         " levels once its use references are expanded");
    return;
  }
  const std::string_view name = local_name(el);
  if (!is_renderable(name) || doc_.foreign(el) || !passes_conditions(el, options_.language))
    return;
  if (ctx.mode == Mode::Clip && !is_shape(name) && name != "text" && name != "use") return;
  // A symbol draws only as the direct target of a `use`.
  const bool used = ctx.chain != 0 && chains_[ctx.chain].target == el;
  if (name == "symbol" && !used) return;

  // Computed into a local copy and tested before it is pushed, so an element with display none
  // leaves the style stack untouched.
  const Style s = compute_style(styles_[ctx.style], doc_.specified(el), ctx.vp);
  if (s.display_none) return;
  // Both sizes are noted so that the end of this function can tell whether the element left
  // pending work or further styles that still need this one.
  const size_t mark = styles_.size();
  const size_t work_before = work_.size();
  const uint32_t si = push_style(s);

  if (name == "g" || name == "a" || name == "switch") {
    // A missing attribute reads as an empty string in pugixml, so the first character is non-zero
    // only for a non-empty id.
    if (auto inner =
            open_group(el, ctx, si, element_transform(el, s, ctx.vp),
                       el.attribute("id").value()[0] != 0))
      push_children(el.first_child(), *inner, name == "switch");
  } else if (name == "svg" || name == "symbol") {
    // A nested svg (SVG 2) and a symbol both place their viewport with their own transform.
    enter_viewport(el, used ? chains_[ctx.chain].use : el, ctx, si,
                   element_transform(el, s, ctx.vp));
  } else if (name == "use") {
    enter_use(el, ctx, si);
  } else if (is_shape(name)) {
    enter_shape(el, name, ctx, si);
  } else if (name == "text") {
    enter_text(el, ctx, si);
  } else if (name == "image") {
    enter_image(el, ctx, si);
  }
  // Nothing scheduled refers to this style: drop it at once.
  if (!error_ && work_.size() == work_before && styles_.size() == mark + 1) styles_.pop_back();
}

// Schedules the target as if it were a child of the use. A missing target or a cycle returns
// before a group is opened, so nothing is left in the tree.
bool Resolver::enter_use(pugi::xml_node el, const Ctx& ctx, uint32_t si) {
  const pugi::xml_node target = doc_.by_id(href_id(el));
  if (!target || in_use_chain(ctx, el, target)) return false;
  const std::string_view tname = local_name(target);
  // In a clip path a use may name only a shape or text directly, not a group or another use.
  if (ctx.mode == Mode::Clip && !is_shape(tname) && tname != "text") return false;
  const Style& s = styles_[si];
  const float x = length_attr(el, "x", Axis::X, s, ctx.vp),
              y = length_attr(el, "y", Axis::Y, s, ctx.vp);
  // x and y act inside the element's own transform: with scale(2) and x="10" the target moves by
  // 20.
  const Transform ts = element_transform(el, s, ctx.vp).pre_concat(Transform::translate(x, y));
  auto inner = open_group(el, ctx, si, ts, el.attribute("id").value()[0] != 0);
  if (!inner) return false;
  chains_.push_back({el, target, ctx.chain});
  inner->chain = uint32_t(chains_.size() - 1);
  // The use is the context element of what it draws.
  inner->context = push_context(styles_[si], LazyBox{}, ctx.vp, ctx.context);
  inner->depth = ctx.depth + 1;
  work_.push_back(Work{Work::Kind::Enter, target, *inner});
  return true;
}

// `size_from` is the use that draws the element, or the element itself when it stands on its own.
// The steps nest as placement, then clip, then viewBox scaling, and each may add a group.
void Resolver::enter_viewport(pugi::xml_node el, pugi::xml_node size_from, const Ctx& ctx,
                              uint32_t si, const Transform& outer) {
  const Style& s = styles_[si];
  // An svg keeps its own x and y when a `use` draws it (the use's own x and y translate it).
  const bool own_xy = size_from == el || local_name(el) == "svg";
  const float x = own_xy ? length_attr(el, "x", Axis::X, s, ctx.vp) : 0;
  const float y = own_xy ? length_attr(el, "y", Axis::Y, s, ctx.vp) : 0;
  // A `use` sets the size when it gives one; otherwise the element's own, else 100%.
  auto side = [&](const char* name, Axis axis) {
    const Length full{100, Unit::Percent};
    // Later steps override earlier ones. In a viewport 200 wide, a symbol with width="50%" is 100
    // wide, a use with width="30" makes it 30, and with neither it is 200.
    float v = to_user(full, axis, s.font_size, ctx.vp);
    if (el.attribute(name)) v = length_attr(el, name, axis, s, ctx.vp, v);
    if (size_from != el && size_from.attribute(name))
      v = length_attr(size_from, name, axis, s, ctx.vp, v);
    return v;
  };
  const float w = side("width", Axis::X), h = side("height", Axis::Y);
  if (!(w > 0) || !(h > 0)) return;
  const auto vb = parse_view_box(el.attribute("viewBox").value());
  // Content is clipped to the viewport unless overflow is explicitly visible; an unset value
  // clips.
  const bool clip = !s.overflow_visible.value_or(false);
  auto placed = open_group(el, ctx, si, outer.pre_concat(Transform::translate(x, y)),
                           el.attribute("id").value()[0] != 0);
  if (!placed) return;
  Ctx inner = *placed;
  if (clip) {
    Group g;
    g.transform = Transform{};
    g.abs_transform = inner.abs;
    // This index is the one the push below will fill; building the clip content in between adds
    // nodes but no clip paths.
    g.clip_path = ClipPathId{uint32_t(tree_.clip_paths.size())};
    // The placement above already includes x and y, so the rectangle starts at the origin.
    const NodeId root = synthetic_clip_root(Rect{0, 0, w, h});
    tree_.clip_paths.push_back(ClipPath{"", Transform{}, std::nullopt, root});
    auto id = add_node(std::move(g), inner.parent);
    if (!id) return;
    inner.parent = *id;
  }
  if (vb) {
    const Transform vt = view_box_transform(
        *vb, parse_aspect_ratio(el.attribute("preserveAspectRatio").value()), Size{w, h});
    // The scaling gets its own group inside the clipping one; in a single group the clip
    // rectangle, given in viewport units, would be scaled with the content.
    if (!vt.is_identity()) {
      Group g;
      g.transform = vt;
      g.abs_transform = inner.abs.pre_concat(vt);
      auto id = add_node(std::move(g), inner.parent);
      if (!id) return;
      inner.parent = *id;
      inner.abs = g.abs_transform;
    }
    inner.vp = Viewport{vb->width, vb->height};
  } else {
    inner.vp = Viewport{w, h};
  }
  push_children(el.first_child(), inner, false);
}

// Makes a group with one closed rectangle as clip content. The group is not added to any parent's
// children, so it is reached only through the clip path and is not painted.
NodeId Resolver::synthetic_clip_root(const Rect& r) {
  Path p;
  p.fill = Fill{Color{}, 1, FillRule::NonZero};
  p.data.verbs = {Verb::Move, Verb::Line, Verb::Line, Verb::Line, Verb::Close};
  p.data.points = {{r.x, r.y}, {r.right(), r.y}, {r.right(), r.bottom()}, {r.x, r.bottom()}};
  const NodeId root{uint32_t(tree_.nodes.size())};
  tree_.nodes.push_back(Group{});
  add_node(std::move(p), root);
  return root;
}

void Resolver::enter_shape(pugi::xml_node el, std::string_view name, const Ctx& ctx, uint32_t si) {
  const Style& s = styles_[si];
  // Built before a group is opened, so a shape without a path leaves nothing in the tree.
  auto data = shape_path(el, name, s, ctx.vp);
  if (!data) return;
  auto inner = open_group(el, ctx, si, element_transform(el, s, ctx.vp), false);
  if (!inner) return;
  const Style& st = styles_[si];
  Path p;
  p.id = el.attribute("id").value();
  p.visible = st.visible;
  const PathData* d = &*data;
  const LazyBox bbox([d] { return d->bounds(); });
  // Only the outline and the clip rule matter here; paint, stroke and markers are left out.
  if (ctx.mode == Mode::Clip) {
    p.fill = Fill{Color{}, 1, st.clip_rule};
  } else {
    p.fill = fill_of(st, bbox, ctx.vp, ctx.context);
    p.stroke = stroke_of(st, bbox, ctx.vp, ctx.context);
    p.paint_order = st.paint_order;
  }
  p.abs_transform = inner->abs;
  const bool markers = ctx.mode == Mode::Normal && (!st.marker_start.empty() ||
                                                    !st.marker_mid.empty() || !st.marker_end.empty());
  if (!markers) {
    p.data = std::move(*data);
    add_node(std::move(p), inner->parent);
    return;
  }
  // Markers sit at the path's own vertices: the pieces an arc is split into are one segment.
  std::vector<size_t> arc_pieces;
  if (name == "path") parse_path_data(el.attribute("d").value(), &arc_pieces);
  const PathData keep = *data;
  p.data = std::move(*data);
  Ctx marked = *inner;
  marked.context = push_context(st, bbox, ctx.vp, ctx.context);
  // Nodes paint in the order they are added, so where the markers go relative to the path is
  // decided by when add_markers() is called.
  switch (st.markers_at) {
    case MarkersAt::First:
      add_markers(el, keep, arc_pieces, marked, styles_[si]);
      add_node(std::move(p), inner->parent);
      break;
    case MarkersAt::Between: {
      // The first of fill and stroke, the markers, then the other.
      Path second = p;
      // The path is split in two: the first copy keeps what is painted first and the second the
      // rest. With fill before stroke, `p` loses its stroke and `second` its fill.
      if (p.paint_order == PaintOrder::FillAndStroke) {
        p.stroke.reset();
        second.fill.reset();
      } else {
        p.fill.reset();
        second.stroke.reset();
      }
      if (!add_node(std::move(p), inner->parent)) return;
      add_markers(el, keep, arc_pieces, marked, styles_[si]);
      add_node(std::move(second), inner->parent);
      break;
    }
    case MarkersAt::Last:
      if (!add_node(std::move(p), inner->parent)) return;
      add_markers(el, keep, arc_pieces, marked, styles_[si]);
      break;
  }
}

void Resolver::enter_image(pugi::xml_node el, const Ctx& ctx, uint32_t si) {
  // A plain href wins over xlink:href when both are present.
  pugi::xml_attribute href = el.attribute("href");
  if (!href) href = el.attribute("xlink:href");
  auto img = decode_data_url(href.value(), MAX_IMAGE_BYTES);
  if (!img) return;
  const Style& s = styles_[si];
  Image out;
  out.id = el.attribute("id").value();
  out.visible = s.visible;
  out.size = img->size;
  // An embedded SVG has no size of its own here: it is kept (to be reported) unless its
  // attributes make it empty.
  const float unknown = img->kind == ImageKind::Svg ? 1.0f : 0.0f;
  // A side the element does not give falls back to the picture's own: a 40 by 30 bitmap with only
  // width="80" gets a view of 80 by 30.
  float w = img->size.width > 0 ? img->size.width : unknown;
  float h = img->size.height > 0 ? img->size.height : unknown;
  if (el.attribute("width")) w = length_attr(el, "width", Axis::X, s, ctx.vp, w);
  if (el.attribute("height")) h = length_attr(el, "height", Axis::Y, s, ctx.vp, h);
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return;
  out.view = Rect{length_attr(el, "x", Axis::X, s, ctx.vp),
                  length_attr(el, "y", Axis::Y, s, ctx.vp), w, h};
  out.aspect = parse_aspect_ratio(el.attribute("preserveAspectRatio").value());
  out.kind = img->kind;
  // Held by a shared pointer, so copying the node does not copy the bytes.
  out.data = std::make_shared<const std::vector<uint8_t>>(std::move(img->bytes));
  auto inner = open_group(el, ctx, si, element_transform(el, s, ctx.vp), false);
  if (!inner) return;
  out.abs_transform = inner->abs;
  add_node(std::move(out), inner->parent);
}

// Runs once the group's content is in the tree, because clip paths and masks may depend on its
// bounding box.
void Resolver::finish(const Work& w) {
  // The element's style is done with: cut the stack back first, so that content walks started
  // below keep theirs.
  const std::string_view clip_ref = styles_[w.ctx.style].clip_path;
  const std::string_view mask_ref = styles_[w.ctx.style].mask;
  styles_.resize(std::min<size_t>(styles_.size(), w.style_mark));
  const LazyBox bbox([this, group = w.group] { return bbox_of(group); });
  // Only unlinks the group from its parent. The node stays in the list, since removing it would
  // shift the indices of those after it.
  auto hide = [&] {
    auto& siblings = std::get<Group>(tree_.nodes[w.ctx.parent.index]).children;
    std::erase(siblings, w.group);
  };
  // A reference that names nothing, or an element of another kind, is ignored and the group is
  // drawn unclipped.
  if (!clip_ref.empty()) {
    const pugi::xml_node el = doc_.by_id(url_id(clip_ref));
    if (el && local_name(el) == "clipPath") {
      std::optional<ClipPathId> id;
      const RefState st = clip_of(el, bbox, &id);
      // A hidden group needs no mask, so the rest is skipped.
      if (st == RefState::Hide) return hide();
      if (st == RefState::Ready) std::get<Group>(tree_.nodes[w.group.index]).clip_path = id;
    }
  }
  // Masks apply only in normal drawing, while the clip path above is honoured inside clip content
  // too.
  if (w.ctx.mode == Mode::Normal && !mask_ref.empty()) {
    const pugi::xml_node el = doc_.by_id(url_id(mask_ref));
    if (el && local_name(el) == "mask") {
      std::optional<MaskId> id;
      const RefState st = mask_of(el, bbox, w.ctx.vp, &id);
      if (st == RefState::Hide) return hide();
      if (st == RefState::Ready) std::get<Group>(tree_.nodes[w.group.index]).mask = id;
    }
  }
}

}  // namespace pelm::svg::internal
