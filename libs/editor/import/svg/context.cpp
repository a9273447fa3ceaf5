#include "editor/import/svg/context.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelm::editor::import {

void Warnings::add(std::string_view text) {
  if (std::find(list_.begin(), list_.end(), text) == list_.end()) list_.emplace_back(text);
}

Affine affine_of(const svg::Transform& t) {
  return {t.a, t.b, t.c, t.d, t.e, t.f};
}

Affine compose(const Affine& p, const Affine& g) {
  return {p[0] * g[0] + p[2] * g[1],        p[1] * g[0] + p[3] * g[1],
          p[0] * g[2] + p[2] * g[3],        p[1] * g[2] + p[3] * g[3],
          p[0] * g[4] + p[2] * g[5] + p[4], p[1] * g[4] + p[3] * g[5] + p[5]};
}

std::optional<Affine> inverse(const Affine& m) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
  return Affine{a, b, c, d, -(a * m[4] + c * m[5]), -(b * m[4] + d * m[5])};
}

double round_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double rounded = std::round(value * scale) / scale;  // std::round: halves away from 0
  if (!std::isfinite(rounded)) return value;
  return rounded == 0 ? 0.0 : rounded;
}

Frame Frame::of(const Affine& m, std::optional<double> hint) {
  const double a = m[0], b = m[1], c = m[2], d = m[3];
  const double tol = std::max({std::hypot(a, b), std::hypot(c, d), 1e-12}) * 1e-6;
  Frame frame;
  frame.similar = (std::abs(a - d) < tol && std::abs(b + c) < tol) ||
                  (std::abs(a + d) < tol && std::abs(b - c) < tol);
  double angle = frame.similar ? std::atan2(b, a) * 180.0 / std::numbers::pi : 0.0;
  if (hint) angle = *hint + std::round((angle - *hint) / 90.0) * 90.0;
  angle = std::fmod(angle, 360.0);
  if (angle < 0) angle += 360.0;
  angle = round_to(angle, 4);
  if (angle >= 360.0) angle = 0;
  frame.angle = angle;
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

}  // namespace pelm::editor::import
