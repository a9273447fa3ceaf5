/*
 * Holds the arithmetic and bookkeeping that the SVG conversion shares. Transforms are composed,
 * inverted and split into an angle and a residual, and reader paths are copied into geometry
 * paths. Leaf boxes recorded in Cx during the conversion feed two later passes: settle turns them
 * into positions relative to each container, and reach turns them into visual extents. Both work
 * in root user space, so the boxes of all leaves must be recorded before either is called.
 */
#include "editor/import/svg/context.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelm::editor::import {

// Texts are compared exactly, so two that differ by one space are both kept. The linear search
// preserves the order of first appearance.
void Warnings::add(std::string_view text) {
  if (std::find(list_.begin(), list_.end(), text) == list_.end()) list_.emplace_back(text);
}

Affine affine_of(const svg::Transform& t) {
  return {t.a, t.b, t.c, t.d, t.e, t.f};
}

// The child's translation passes through the parent's linear part before the parent's own is
// added. With a parent {2, 0, 0, 3, 10, 20} and a child moved by (1, 2), the result moves by (2·1
// + 10, 3·2 + 20) = (12, 26).
Affine compose(const Affine& p, const Affine& g) {
  return {p[0] * g[0] + p[2] * g[1],        p[1] * g[0] + p[3] * g[1],
          p[0] * g[2] + p[2] * g[3],        p[1] * g[2] + p[3] * g[3],
          p[0] * g[4] + p[2] * g[5] + p[4], p[1] * g[4] + p[3] * g[5] + p[5]};
}

std::optional<Affine> inverse(const Affine& m) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
  // The translation is minus the inverted linear part applied to (e, f). For {2, 0, 0, 3, 10, 20}
  // that gives a = 0.5 and a new e of -(0.5·10) = -5.
  return Affine{a, b, c, d, -(a * m[4] + c * m[5]), -(b * m[4] + d * m[5])};
}

double round_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double rounded = std::round(value * scale) / scale;  // std::round: halves away from 0
  // Scaling a value such as 1e308 overflows to infinity, so the value is given back unrounded.
  if (!std::isfinite(rounded)) return value;
  // -0 compares equal to 0, so this test replaces it with a positive zero.
  return rounded == 0 ? 0.0 : rounded;
}

Frame Frame::of(const Affine& m, std::optional<double> hint) {
  const double a = m[0], b = m[1], c = m[2], d = m[3];
  // The tolerance grows with the longer column of the matrix, so a large scale is judged as
  // strictly as a small one. The floor of 1e-12 keeps it above zero for a zero matrix.
  const double tol = std::max({std::hypot(a, b), std::hypot(c, d), 1e-12}) * 1e-6;
  Frame frame;
  // A rotation with uniform scale has a = d and b = -c; a mirrored one has a = -d and b = c.
  frame.similar = (std::abs(a - d) < tol && std::abs(b + c) < tol) ||
                  (std::abs(a + d) < tol && std::abs(b - c) < tol);
  // A skewed or unevenly scaled transform has no single angle, so it counts as 0 and the whole
  // linear part stays in the residual.
  double angle = frame.similar ? std::atan2(b, a) * 180.0 / std::numbers::pi : 0.0;
  // Moves from the hint in quarter turns. With a measured 90 and a hint of 10, 80/90 rounds to 1
  // and the angle becomes 100; with 0 and 45, -0.5 rounds to -1 and gives -45, which the next
  // steps turn into 315.
  if (hint) angle = *hint + std::round((angle - *hint) / 90.0) * 90.0;
  angle = std::fmod(angle, 360.0);
  if (angle < 0) angle += 360.0;
  angle = round_to(angle, 4);
  // Rounding can lift 359.99999 to 360, which would leave the promised range.
  if (angle >= 360.0) angle = 0;
  frame.angle = angle;
  // Uses the rounded angle, so the residual absorbs what rounding took away and both together
  // still give the original linear part.
  const double rad = angle * std::numbers::pi / 180.0;
  const double cs = std::cos(rad), sn = std::sin(rad);
  frame.residual = {a * cs + b * sn, b * cs - a * sn, c * cs + d * sn, d * cs - c * sn, 0, 0};
  frame.scale = std::sqrt(std::abs(a * d - c * b));
  return frame;
}

geom::Path path_of(const svg::PathData& data, svg::FillRule rule) {
  geom::Path path;
  path.even_odd = rule == svg::FillRule::EvenOdd;
  path.segs.reserve(data.verbs.size());
  size_t at = 0;
  const auto& pts = data.points;
  for (const svg::Verb verb : data.verbs) {
    // The reader keeps verbs and points in step; a short point list ends the copy.
    const size_t need = verb == svg::Verb::Cubic   ? 3
                        : verb == svg::Verb::Quad  ? 2
                        : verb == svg::Verb::Close ? 0
                                                   : 1;
    // Ends the copy instead of skipping the verb, since later verbs would otherwise read points
    // meant for another one. A Close that follows is dropped too.
    if (at + need > pts.size()) break;
    switch (verb) {
      case svg::Verb::Move:
        path.move_to(pts[at].x, pts[at].y);
        break;
      case svg::Verb::Line:
        path.line_to(pts[at].x, pts[at].y);
        break;
      case svg::Verb::Quad:
        path.quad_to(pts[at].x, pts[at].y, pts[at + 1].x, pts[at + 1].y);
        break;
      case svg::Verb::Cubic:
        path.cubic_to(pts[at].x, pts[at].y, pts[at + 1].x, pts[at + 1].y, pts[at + 2].x,
                      pts[at + 2].y);
        break;
      case svg::Verb::Close:
        path.close();
        break;
    }
    at += need;
  }
  return path;
}

doc::Element fold_opacity(doc::Element element, double factor) {
  // A missing or non-finite opacity counts as fully opaque, so one bad value does not spread into
  // the product.
  const double current = element.opacity.has_value() && std::isfinite(element.opacity->value)
                             ? element.opacity->value
                             : 1.0;
  const double product = current * factor;
  element.opacity = doc::Bound<double>(std::isfinite(product) ? round_to(product, 6) : product);
  return element;
}

doc::Element group_element(doc::Id id, std::string name, std::vector<doc::Element> children) {
  doc::Element group(id, doc::ElementKind(doc::ElementKind::Group{}));
  group.name = std::move(name);
  group.children = std::move(children);
  return group;
}

// An empty make_fonts selects the system fonts. The returned reference points into this context
// and is valid as long as the context is.
text::fonts::Fonts& Cx::font_set() {
  if (!fonts) fonts.emplace(make_fonts ? make_fonts() : text::fonts::Fonts::system());
  return *fonts;
}

// The id is taken after the children were made, so a group's id is higher than those of children
// from the same context.
doc::Element Cx::group_of(std::string name, std::vector<doc::Element> children) {
  return group_element(take_id(), std::move(name), std::move(children));
}

namespace {

bool is_container(const doc::Element& e) {
  return e.kind.is<doc::ElementKind::Group>() || e.kind.is<doc::ElementKind::Mask>();
}

doc::Position position_at(double x, double y) {
  return doc::Position{doc::Coord::Value{x}, doc::Coord::Value{y}};
}

// Half the widest stroke times its join's reach factor.
double stroke_margin(const doc::Element& e) {
  double margin = 0;
  for (const doc::StrokeLayer& s : e.strokes) {
    double width = 0;
    if (const auto* u = s.width.get_if<doc::StrokeWidth::Uniform>()) {
      width = std::max(u->width.value, 0.0);
    } else if (const auto* p = s.width.get_if<doc::StrokeWidth::PerSide>()) {
      for (const auto& side : p->sides) width = std::max(width, std::max(side.value, 0.0));
    }
    // The corner of a square cap lies √2 half-widths from the end of the line, so √2 is the least
    // factor for any layer.
    double factor = std::numbers::sqrt2;
    if (s.join == doc::StrokeJoin::Miter) {
      factor = s.miter ? std::max(*s.miter, std::numbers::sqrt2) : 4.0;
    }
    // The largest margin wins, not the widest stroke: a miter layer of width 2 without a limit
    // gives 1·4 = 4, more than the 2.83 of a round layer of width 4.
    margin = std::max(margin, width / 2 * factor);
  }
  return margin;
}

}  // namespace

// Sets the positions of everything below the element but not its own, which is left to the caller
// along with the returned box. A child without a box is passed over and keeps its position.
std::optional<Box4> Cx::settle(doc::Element& element) const {
  // Post-order over the containers with an explicit stack; the boxes of settled containers
  // are kept by address until their parent reads them.
  std::unordered_map<const doc::Element*, std::optional<Box4>> settled;
  std::vector<std::pair<doc::Element*, bool>> stack{{&element, false}};
  auto box_of = [&](const doc::Element& e) -> std::optional<Box4> {
    if (is_container(e)) {
      auto it = settled.find(&e);
      return it == settled.end() ? std::nullopt : it->second;
    }
    auto it = boxes.find(e.id.value);
    if (it == boxes.end()) return std::nullopt;
    return it->second;
  };
  while (!stack.empty()) {
    auto [e, children_done] = stack.back();
    stack.pop_back();
    if (!is_container(*e)) continue;
    if (!children_done) {
      // The container goes back on the stack beneath its children, so it is popped again only once
      // they are all settled. The child vectors must not be resized meanwhile, because the stack
      // and the map hold addresses into them.
      stack.push_back({e, true});
      for (doc::Element& child : e->children) stack.push_back({&child, false});
      continue;
    }
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool any = false;
    for (const doc::Element& child : e->children) {
      if (auto b = box_of(child)) {
        any = true;
        x0 = std::min(x0, (*b)[0]);
        y0 = std::min(y0, (*b)[1]);
        x1 = std::max(x1, (*b)[0] + (*b)[2]);
        y1 = std::max(y1, (*b)[1] + (*b)[3]);
      }
    }
    if (!any) {
      settled[e] = std::nullopt;
      continue;
    }
    // The origin is rounded before the offsets are taken from it, so child positions match the
    // origin that is returned. With x0 = 1.23456 stored as 1.2346, a child at 11.23456 gets 10.
    x0 = round_to(x0, 4);
    y0 = round_to(y0, 4);
    for (doc::Element& child : e->children) {
      if (auto b = box_of(child)) {
        child.position = position_at(round_to((*b)[0] - x0, 4), round_to((*b)[1] - y0, 4));
      }
    }
    settled[e] = Box4{x0, y0, x1 - x0, y1 - y0};
  }
  return box_of(element);
}

std::optional<Box4> Cx::reach(const doc::Element& element) const {
  // A container's reach is the union over its leaves, none when any leaf or any container
  // below has nothing; so one pass over all descendants decides.
  std::optional<Box4> out;
  bool failed = false;
  // The walk is not cut short from inside the callback, so after a failure the remaining visits
  // return at once.
  element.walk([&](const doc::Element& e) {
    if (failed) return;
    if (is_container(e)) {
      if (e.children.empty()) failed = true;
      return;
    }
    auto it = boxes.find(e.id.value);
    if (it == boxes.end()) {
      failed = true;
      return;
    }
    const auto [x, y, w, h] = it->second;
    const double rad = e.rare->rotation.value_or(0.0) * std::numbers::pi / 180.0;
    const double cs = std::cos(rad), sn = std::sin(rad);
    const double cx = x + w / 2, cy = y + h / 2;
    // Half the width and height of the box around the rotated leaf. A 100 × 20 leaf turned by 90°
    // has hx = 10 and hy = 50.
    const double hx = std::abs(cs) * w / 2 + std::abs(sn) * h / 2;
    const double hy = std::abs(sn) * w / 2 + std::abs(cs) * h / 2;
    double margin = 0;
    if (const auto* t = e.kind.get_if<doc::ElementKind::Text>()) {
      // Glyphs can extend past the text box, so the font size serves as margin, or 16 when the
      // style has none.
      margin = (*t->style).size ? (*t->style).size->value : 16.0;
    } else {
      margin = stroke_margin(e);
    }
    // Corner form from here on, unlike the recorded boxes, which hold a width and height.
    const Box4 r{cx - hx - margin, cy - hy - margin, cx + hx + margin, cy + hy + margin};
    if (!out) {
      out = r;
    } else {
      out = Box4{std::min((*out)[0], r[0]), std::min((*out)[1], r[1]), std::max((*out)[2], r[2]),
                 std::max((*out)[3], r[3])};
    }
  });
  if (failed) return std::nullopt;
  return out;
}

}  // namespace pelm::editor::import
