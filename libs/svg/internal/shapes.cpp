/*
 * Converts the geometry attributes of an SVG element into path data, and works out the transforms
 * that place elements and view boxes. Shape dispatch goes by element name to a helper that reads
 * lengths against the style's font size and the viewport, feeds a `PathBuilder` and returns its
 * result. An empty optional means there is nothing to draw, whether the element is degenerate,
 * malformed or of a kind not handled here. The functions keep no state between calls, so they can
 * be called in any order. View box handling has two steps: the parser admits only finite,
 * positive-sized boxes, and the transform function divides by those sizes.
 */
#include "svg/internal/shapes.h"

#include <algorithm>
#include <cmath>

#include "svg/internal/grammar.h"
#include "svg/internal/lexer.h"
#include "svg/internal/path_builder.h"

namespace pelm::svg::internal {

// A malformed length counts as a missing one, and `fallback` comes back unconverted, so it has to
// be in user units already. Negative values pass through; callers that need a positive size test
// for it themselves.
float length_attr(pugi::xml_node n, const char* name, Axis axis, const Style& s, const Viewport& vp,
                  float fallback) {
  pugi::xml_attribute a = n.attribute(name);
  if (!a) return fallback;
  auto l = parse_length(a.value());
  if (!l) return fallback;
  return to_user(*l, axis, s.font_size, vp);
}

Transform transform_attr(pugi::xml_node n) {
  pugi::xml_attribute a = n.attribute("transform");
  if (!a) return {};
  return parse_transform(a.value()).value_or(Transform{});
}

namespace {

// One component of a transform origin along an axis: a keyword, a length or a percentage.
std::optional<float> origin_part(std::string_view word, Axis axis, const Style& s,
                                 const Viewport& vp) {
  const float side = axis == Axis::X ? vp.width : vp.height;
  if (word == "center") return side / 2;
  if (word == (axis == Axis::X ? "left" : "top")) return 0.0f;
  if (word == (axis == Axis::X ? "right" : "bottom")) return side;
  auto l = parse_length(word);
  if (!l) return std::nullopt;
  return to_user(*l, axis, s.font_size, vp);
}

// The origin point; a vertical keyword given first swaps the two components.
std::optional<Point> transform_origin(std::string_view text, const Style& s, const Viewport& vp) {
  // Up to three words are accepted, but only the first two affect the result. A fourth makes the
  // whole value invalid.
  std::string_view words[3];
  size_t n = 0;
  Cursor c(text);
  while (true) {
    c.skip_ws();
    if (c.at_end()) break;
    if (n == 3) return std::nullopt;
    const std::string_view rest = c.rest();
    size_t len = 0;
    while (len < rest.size() && !is_ws(rest[len])) ++len;
    words[n++] = rest.substr(0, len);
    c.advance(len);
  }
  if (n == 0) return std::nullopt;
  if (n == 1) {
    // One value: a vertical keyword sets y, anything else x; the other is centred.
    if (words[0] == "top" || words[0] == "bottom") {
      // The dereference needs no check, because `origin_part` has a value for both of these
      // keywords on the Y axis.
      auto y = origin_part(words[0], Axis::Y, s, vp);
      return Point{vp.width / 2, *y};
    }
    auto x = origin_part(words[0], Axis::X, s, vp);
    if (!x) return std::nullopt;
    return Point{*x, vp.height / 2};
  }
  // For "top left" x is read from the second word and y from the first. "center left" swaps too: a
  // horizontal keyword in second place is enough, since "center" is valid on either axis.
  const bool swap = words[0] == "top" || words[0] == "bottom" || words[1] == "left" ||
                    words[1] == "right";
  auto x = origin_part(words[swap ? 1 : 0], Axis::X, s, vp);
  auto y = origin_part(words[swap ? 0 : 1], Axis::Y, s, vp);
  if (!x || !y) return std::nullopt;
  return Point{*x, *y};
}

}  // namespace

Transform element_transform(pugi::xml_node n, const Style& s, const Viewport& vp) {
  // A malformed property is dropped, as CSS drops any invalid declaration: the attribute holds.
  std::optional<Transform> css;
  if (!s.css_transform.empty()) css = parse_css_transform(s.css_transform);
  Transform t = css ? *css : transform_attr(n);
  // An identity transform stays identity about any origin, so the origin need not be parsed.
  if (t.is_identity()) return t;
  // The style's origin takes precedence over the attribute. One that does not parse leaves the
  // transform about (0, 0).
  std::string_view origin = s.transform_origin;
  if (origin.empty()) origin = n.attribute("transform-origin").value();
  if (origin.empty()) return t;
  const std::optional<Point> o = transform_origin(origin, s, vp);
  if (!o || (o->x == 0 && o->y == 0)) return t;
  // The rightmost factor applies first: move the origin to (0, 0), transform, move back. With
  // origin (10, 10) and a scale of 2, the point (10, 10) stays put and (15, 10) goes to (20, 10).
  return Transform::translate(o->x, o->y).pre_concat(t).pre_concat(Transform::translate(-o->x, -o->y));
}

namespace {

// The magic number that makes a cubic follow a quarter circle.
constexpr float KAPPA = 0.5522847498f;

// Four cubics starting at the rightmost point and going through (cx, cy + ry) first. The last one
// ends exactly on the start point, so closing adds no visible edge. Callers make sure both radii
// are positive.
void ellipse(PathBuilder& b, float cx, float cy, float rx, float ry) {
  const float kx = rx * KAPPA, ky = ry * KAPPA;
  b.move_to(cx + rx, cy);
  b.cubic_to(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
  b.cubic_to(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
  b.cubic_to(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
  b.cubic_to(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
  b.close();
}

std::optional<PathData> rect_path(pugi::xml_node n, const Style& s, const Viewport& vp) {
  const float x = length_attr(n, "x", Axis::X, s, vp);
  const float y = length_attr(n, "y", Axis::Y, s, vp);
  const float w = length_attr(n, "width", Axis::X, s, vp);
  const float h = length_attr(n, "height", Axis::Y, s, vp);
  // Written as `!(w > 0)` so that NaN is rejected along with zero and negative sizes.
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
  // rx and ry: a missing or negative one takes the other's value; both are at most half the side.
  auto radius = [&](const char* name, Axis axis) -> std::optional<float> {
    pugi::xml_attribute a = n.attribute(name);
    if (!a) return std::nullopt;
    auto l = parse_length(a.value());
    if (!l || l->value < 0 || (l->unit == Unit::None && trim(a.value()) == "auto"))
      return std::nullopt;
    return to_user(*l, axis, s.font_size, vp);
  };
  std::optional<float> rx = radius("rx", Axis::X), ry = radius("ry", Axis::Y);
  // The copying has to come before the clamping, so that each axis is limited by its own side. A
  // 100 by 20 rect with only rx="30" gets radii 30 and 10. If neither is given, both stay empty
  // and become 0 below.
  if (!rx) rx = ry;
  if (!ry) ry = rx;
  float rxv = std::min(rx.value_or(0), w / 2), ryv = std::min(ry.value_or(0), h / 2);
  PathBuilder b;
  // One zero radius is enough to make all the corners square.
  if (!(rxv > 0) || !(ryv > 0)) {
    b.move_to(x, y);
    b.line_to(x + w, y);
    b.line_to(x + w, y + h);
    b.line_to(x, y + h);
    b.close();
  } else {
    // Here the offsets run from the corner of the rect to the control point, not from the arc's
    // centre as in `ellipse`, hence `1 - KAPPA`. A radius of 10 gives about 4.48.
    const float kx = rxv * (1 - KAPPA), ky = ryv * (1 - KAPPA);
    b.move_to(x + rxv, y);
    b.line_to(x + w - rxv, y);
    b.cubic_to(x + w - kx, y, x + w, y + ky, x + w, y + ryv);
    b.line_to(x + w, y + h - ryv);
    b.cubic_to(x + w, y + h - ky, x + w - kx, y + h, x + w - rxv, y + h);
    b.line_to(x + rxv, y + h);
    b.cubic_to(x + kx, y + h, x, y + h - ky, x, y + h - ryv);
    b.line_to(x, y + ryv);
    b.cubic_to(x, y + ky, x + kx, y, x + rxv, y);
    b.close();
  }
  PathData d = b.finish();
  if (d.empty()) return std::nullopt;
  return d;
}

// Reading stops at the first thing that is not a number, and the points before it are kept: "0,0
// 10,0 10" yields two points.
std::optional<PathData> points_path(pugi::xml_node n, bool close) {
  const std::string_view text = n.attribute("points").value();
  PathBuilder b;
  Cursor c(text);
  c.skip_ws();
  bool first = true;
  while (!c.at_end()) {
    auto x = c.number();
    if (!x) break;
    c.skip_comma_ws();
    auto y = c.number();
    if (!y) break;  // an odd coordinate is dropped
    c.skip_comma_ws();
    if (first)
      b.move_to(to_f32(*x), to_f32(*y));
    else
      b.line_to(to_f32(*x), to_f32(*y));
    first = false;
  }
  if (close) b.close();
  PathData d = b.finish();
  if (d.empty()) return std::nullopt;
  return d;
}

}  // namespace

std::optional<PathData> shape_path(pugi::xml_node n, std::string_view name, const Style& s,
                                   const Viewport& vp) {
  if (name == "rect") return rect_path(n, s, vp);
  if (name == "circle" || name == "ellipse") {
    const float cx = length_attr(n, "cx", Axis::X, s, vp);
    const float cy = length_attr(n, "cy", Axis::Y, s, vp);
    float rx, ry;
    if (name == "circle") {
      rx = ry = length_attr(n, "r", Axis::Other, s, vp);
    } else {
      // A radius that is missing, `auto`, negative or malformed is `auto`: the other's value.
      auto radius = [&](const char* attr, Axis axis) -> std::optional<float> {
        auto l = parse_length(n.attribute(attr).value());
        if (!l || l->value < 0) return std::nullopt;
        return to_user(*l, axis, s.font_size, vp);
      };
      std::optional<float> orx = radius("rx", Axis::X), ory = radius("ry", Axis::Y);
      // Both lines read the parsed values, not each other's result, so their order does not
      // matter. An explicit 0 is not replaced by the other radius and leads to the rejection
      // below.
      rx = orx.value_or(ory.value_or(0));
      ry = ory.value_or(orx.value_or(0));
    }
    // Also where a circle with a negative or NaN radius is dropped.
    if (!(rx > 0) || !(ry > 0)) return std::nullopt;
    PathBuilder b;
    ellipse(b, cx, cy, rx, ry);
    PathData d = b.finish();
    if (d.empty()) return std::nullopt;
    return d;
  }
  if (name == "line") {
    PathBuilder b;
    b.move_to(length_attr(n, "x1", Axis::X, s, vp), length_attr(n, "y1", Axis::Y, s, vp));
    b.line_to(length_attr(n, "x2", Axis::X, s, vp), length_attr(n, "y2", Axis::Y, s, vp));
    PathData d = b.finish();
    if (d.empty()) return std::nullopt;
    return d;
  }
  if (name == "polyline") return points_path(n, false);
  if (name == "polygon") return points_path(n, true);
  if (name == "path") {
    PathData d = parse_path_data(n.attribute("d").value());
    // A path of moves only draws nothing ("M x y Z" draws the caps of a stroke).
    const bool drawable =
        std::any_of(d.verbs.begin(), d.verbs.end(), [](Verb v) { return v != Verb::Move; });
    // An empty verb list ends up here too, since `any_of` is false for it.
    if (!drawable) return std::nullopt;
    return d;
  }
  return std::nullopt;
}

std::optional<Rect> parse_view_box(std::string_view text) {
  auto v = parse_number_list(text);
  if (!v || v->size() != 4) return std::nullopt;
  // The checks below look at the converted floats, as these are what callers receive.
  Rect r{to_f32((*v)[0]), to_f32((*v)[1]), to_f32((*v)[2]), to_f32((*v)[3])};
  if (!(r.width > 0) || !(r.height > 0) || !std::isfinite(r.x) || !std::isfinite(r.y) ||
      !std::isfinite(r.width) || !std::isfinite(r.height))
    return std::nullopt;
  return r;
}

// Never fails: an unrecognised alignment leaves the default in place and the cursor where it was,
// so a lone "slice" is still picked up. "defer" is skipped without effect.
AspectRatio parse_aspect_ratio(std::string_view text) {
  AspectRatio ar;
  Cursor c(text);
  c.skip_ws();
  c.consume_word("defer");
  c.skip_ws();
  static constexpr std::pair<std::string_view, AspectRatio::Align> T[] = {
      {"none", AspectRatio::Align::None},         {"xMinYMin", AspectRatio::Align::XMinYMin},
      {"xMidYMin", AspectRatio::Align::XMidYMin}, {"xMaxYMin", AspectRatio::Align::XMaxYMin},
      {"xMinYMid", AspectRatio::Align::XMinYMid}, {"xMidYMid", AspectRatio::Align::XMidYMid},
      {"xMaxYMid", AspectRatio::Align::XMaxYMid}, {"xMinYMax", AspectRatio::Align::XMinYMax},
      {"xMidYMax", AspectRatio::Align::XMidYMax}, {"xMaxYMax", AspectRatio::Align::XMaxYMax}};
  for (const auto& [name, align] : T) {
    if (c.rest().starts_with(name)) {
      ar.align = align;
      c.advance(name.size());
      break;
    }
  }
  c.skip_ws();
  if (c.consume_word("slice")) ar.slice = true;
  return ar;
}

// Scales are computed in double and narrowed at the end. `vb` must have a nonzero width and
// height, which `parse_view_box` ensures.
Transform view_box_transform(const Rect& vb, const AspectRatio& ar, Size size) {
  double sx = double(size.width) / vb.width, sy = double(size.height) / vb.height;
  if (ar.align == AspectRatio::Align::None) {
    return {to_f32(sx), 0, 0, to_f32(sy), to_f32(-vb.x * sx), to_f32(-vb.y * sy)};
  }
  // Slice takes the larger scale and covers the area; otherwise the smaller one fits inside it. A
  // 100 by 50 box in a 200 by 200 area has scales 2 and 4: fitting uses 2 and, centred, shifts y
  // by 50; slicing uses 4 and shifts x by -100.
  const double s = ar.slice ? std::max(sx, sy) : std::min(sx, sy);
  const double w = vb.width * s, h = vb.height * s;
  // Depends on `None` being 0 and on the enum's order, so reordering `Align` breaks this.
  // `XMidYMax` gives 7: column 1 and row 2, hence factors 0.5 and 1. The division by 3 must stay
  // an integer one.
  const int i = int(ar.align) - 1;  // 0..8, x varies fastest
  const double fx = (i % 3) * 0.5, fy = (i / 3) * 0.5;
  const double tx = (size.width - w) * fx - vb.x * s;
  const double ty = (size.height - h) * fy - vb.y * s;
  return {to_f32(s), 0, 0, to_f32(s), to_f32(tx), to_f32(ty)};
}

}  // namespace pelm::svg::internal
