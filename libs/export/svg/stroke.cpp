// Strokes: SVG strokes are always centred, so inside and outside strokes are centred strokes of
// twice the width cut to the shape (a clip) or to its complement (a mask). Widths per side become
// a filled ring; arrowheads and dots become filled shapes sharing the stroke's paint; paints that
// are drawings (stepped gradients, placed images) fill the stroke's region under a white-stroke
// mask.
#include <algorithm>
#include <cmath>

#include "export/svg/writer.h"
#include "geom/stroke/cap_plan.h"

namespace pelm::exporter::svg {

namespace {

// Any cap but round and square leaves the line's end flat; heads and dots are drawn as shapes of
// their own in strokes().
std::string_view linecap(geom::Cap c) {
  switch (c) {
    case geom::Cap::Round:
      return "round";
    case geom::Cap::Square:
      return "square";
    default:
      return "butt";
  }
}

std::string_view linejoin(geom::Join j) {
  switch (j) {
    case geom::Join::Miter:
      return "miter";
    case geom::Join::Round:
      return "round";
    case geom::Join::Bevel:
      break;
  }
  return "bevel";
}

// `drawn` is the width written out, already doubled for inside and outside strokes, not the
// layer's own width.
Attrs stroke_attrs(const geom::StrokeStyle& style, double drawn, geom::Cap cap) {
  Attrs a;
  a.set("fill", "none");
  a.set("stroke-width", num(drawn, 3));
  a.set("stroke-linecap", std::string(linecap(cap)));
  a.set("stroke-linejoin", std::string(linejoin(style.join)));
  // 4 is SVG's default miter limit, so it is left out.
  if (style.join == geom::Join::Miter && style.miter != 4) a.set("stroke-miterlimit", num(style.miter, 3));
  if (style.dash) {
    double sum = 0;
    for (double d : *style.dash) sum += d;
    // A list of zeros means a solid line in SVG, so none is written; a NaN sum fails the
    // comparison too and also gives a solid line.
    if (sum > 0) {
      std::string v;
      for (double d : *style.dash) {
        if (!v.empty()) v += ' ';
        num_into(v, d, 3);
      }
      a.set("stroke-dasharray", std::move(v));
    }
  }
  return a;
}

}  // namespace

// Layers are appended in order, so later ones paint over earlier ones. A layer that cannot be
// drawn is skipped without affecting the rest.
void W::strokes(std::string& out, std::span<const doc::StrokeLayer> layers, const Shape& shape,
                const std::optional<geom::StrokeSource>& source, bool closed,
                const std::optional<geom::Radii>& radii, double w, double h, const Scope& scope) {
  for (const doc::StrokeLayer& layer : layers) {
    if (layer.off) continue;
    // An open line has no inside to cut to, so its stroke is centred whatever the layer asks for.
    const doc::StrokePos pos = closed ? layer.pos.value_or(doc::StrokePos::Center) : doc::StrokePos::Center;
    if (const auto* ps = layer.width.get_if<doc::StrokeWidth::PerSide>()) {
      if (!radii) {
        warn("per-side stroke widths on a non-box shape: skipped");
        continue;
      }
      geom::SideWidths sw{};
      for (size_t i = 0; i < 4; ++i) {
        const std::optional<double> v = num(ps->sides[i], scope);
        // An unresolved, infinite or negative side counts as 0, so the other sides are still
        // drawn.
        sw[i] = v && std::isfinite(*v) ? std::max(*v, 0.0) : 0.0;
      }
      const geom::Path ring = geom::per_side_ring(*radii, sw, pos, w, h);
      if (ring.is_empty()) continue;
      fill(out, Shape::path(ring), layer.paint, scope, w, h, 1);
      continue;
    }
    const std::optional<double> width = num(layer.width.get_if<doc::StrokeWidth::Uniform>()->width, scope);
    if (!width || !std::isfinite(*width) || !(*width > 0)) continue;
    const geom::StrokeStyle style = geom::StrokeStyle::of(layer, *width);
    // An outside stroke of width 3 is drawn 6 wide, 3 on each side of the outline, and the inner
    // half is cut away below.
    const double drawn = pos == doc::StrokePos::Center ? *width : 2 * *width;
    Shape stroke_shape = shape;
    std::optional<Shape> caps;
    geom::Cap cap = geom::Cap::None;
    if (source) {
      geom::CapPlan plan = geom::plan_caps(*source, style, drawn);
      const bool has_caps = !plan.shapes.is_empty();
      // A line may be used up by its heads: it is skipped only when neither heads nor path remain.
      if (!has_caps && plan.path.is_empty()) continue;
      plan.path.even_odd = false;
      stroke_shape = Shape::path(plan.path);
      if (has_caps) caps = Shape::path(plan.shapes);
      cap = plan.line_cap;
    }
    const Attrs sa = stroke_attrs(style, drawn, cap);
    // std::max with NaN as its first argument returns NaN, which would spoil the region. With
    // miter 4 and a drawn width of 6 the pad is 4 * 6 + 2 = 26, enough for the sharpest corner.
    const double miter = std::isnan(style.miter) ? 1.5 : style.miter;
    const double pad = std::max(miter, 1.5) * drawn + 2;
    std::optional<Box> region;
    if (stroke_shape.bounds) {
      const Box& b = *stroke_shape.bounds;
      region = Box{b[0] - pad, b[1] - pad, b[2] + pad, b[3] + pad};
    }
    const Direct d = direct(layer.paint, Shape(region, Shape::Box{}), scope, w, h, 1);
    const auto both = [&](const std::string& value, const Attrs* extra_stroke, const Attrs* extra_fill) {
      Attrs s = sa;
      s.set("stroke", value);
      if (extra_stroke) s.merge(*extra_stroke);
      std::string m = shape_markup(stroke_shape, s);
      if (caps) {
        Attrs f;
        f.set("fill", value);
        if (extra_fill) f.merge(*extra_fill);
        m += shape_markup(*caps, f);
      }
      return m;
    };
    std::string markup;
    if (const auto* v = std::get_if<Direct::Value>(&d.v)) {
      // Line and heads overlap, so opacity goes on a group around both: at 0.5 each, the overlap
      // would otherwise reach 0.75.
      if (caps && v->opacity < 1) {
        markup = "<g opacity=\"" + svg::num(std::max(v->opacity, 0.0), 6) + "\">\n" + both(v->value, nullptr, nullptr) + "</g>\n";
      } else if (v->opacity < 1) {
        const std::string o = svg::num(std::max(v->opacity, 0.0), 6);
        const Attrs so = Attrs{}.with("stroke-opacity", o), fo = Attrs{}.with("fill-opacity", o);
        markup = both(v->value, &so, &fo);
      } else {
        markup = both(v->value, nullptr, nullptr);
      }
    } else if (const auto* f = std::get_if<Direct::Filter>(&d.v)) {
      markup = "<g" + filter_paint("", f->id, f->blend).display() + ">\n" + both("#000", nullptr, nullptr) + "</g>\n";
    } else if (std::holds_alternative<Direct::Clipped>(d.v) && region) {
      const std::string m = clipped_paint(layer.paint, *region, scope, w, h, 1);
      if (!m.empty()) {
        // The mask is defined only once the paint has produced markup, so an empty paint leaves no
        // unused definition. White stroke and heads let the paint through.
        const std::string id = def("m", "mask", mask_region(clamp_region(*region, world)), both("#fff", nullptr, nullptr));
        markup = "<g mask=\"url(#" + id + ")\">\n" + m + "</g>\n";
      }
    }
    if (markup.empty()) continue;
    if (pos == doc::StrokePos::Inside) {
      out += "<g clip-path=\"url(#" + clip_def(shape) + ")\">\n" + markup + "</g>\n";
    } else if (pos == doc::StrokePos::Outside) {
      // Without bounds there is no rectangle to build the mask from, so the outside stroke is left
      // out.
      if (!shape.bounds) continue;
      const double e = pad + 2;
      const Box& b = *shape.bounds;
      const Box r{b[0] - e, b[1] - e, b[2] + e, b[3] + e};
      std::string content = "<rect";
      attr_num(content, "x", r[0]);
      attr_num(content, "y", r[1]);
      attr_num(content, "width", r[2] - r[0]);
      attr_num(content, "height", r[3] - r[1]);
      // Order matters: white shows the surroundings, then the black shape drawn over it hides the
      // stroke's inner half.
      content += " fill=\"#fff\"/>\n" + shape_markup(shape, Attrs{}.with("fill", "#000"));
      const std::string id = def("m", "mask", mask_region(clamp_region(r, world)), content);
      out += "<g mask=\"url(#" + id + ")\">\n" + markup + "</g>\n";
    } else {
      out += markup;
    }
  }
}

}  // namespace pelm::exporter::svg
