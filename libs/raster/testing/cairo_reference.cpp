/*
 * Replays a path's segments into a Cairo context, fills or strokes them on an enlarged alpha
 * surface, and averages the result down into a Mask. The matrix holds both the caller's transform
 * and the enlargement, so coordinates, line width and dashes are passed on in path units. It has
 * to be set before the path is appended, since Cairo transforms points as they are added.
 */
#include "raster/testing/cairo_reference.h"

#include <cairo.h>

#include <variant>

namespace pelm::raster::testing {

void append_path(cairo_t* cr, const Path& path) {
  // The point the last segment ended at; a quadratic needs it as its start to derive the cubic's
  // control points.
  Point cur{};
  for (const Segment& s : path.segments()) {
    if (auto* m = std::get_if<MoveTo>(&s)) {
      cairo_move_to(cr, m->to.x, m->to.y);
      cur = m->to;
    } else if (auto* l = std::get_if<LineTo>(&s)) {
      cairo_line_to(cr, l->to.x, l->to.y);
      cur = l->to;
    } else if (auto* q = std::get_if<QuadTo>(&s)) {
      // The cubic that traces the quadratic exactly.
      const double c1x = cur.x + 2.0 / 3.0 * (q->control.x - cur.x);
      const double c1y = cur.y + 2.0 / 3.0 * (q->control.y - cur.y);
      // On one axis, start 0, control 3 and end 6 give cubic controls at 2 and 4.
      const double c2x = q->to.x + 2.0 / 3.0 * (q->control.x - q->to.x);
      const double c2y = q->to.y + 2.0 / 3.0 * (q->control.y - q->to.y);
      cairo_curve_to(cr, c1x, c1y, c2x, c2y, q->to.x, q->to.y);
      cur = q->to;
    } else if (auto* c = std::get_if<CubicTo>(&s)) {
      cairo_curve_to(cr, c->control1.x, c->control1.y, c->control2.x, c->control2.y, c->to.x,
                     c->to.y);
      cur = c->to;
    } else {
      cairo_close_path(cr);
    }
  }
}

Mask cairo_render(const Path& path, const Transform& ts, int32_t width, int32_t height,
                  FillRule rule, const std::optional<CairoStroke>& stroke) {
  constexpr int S = 16;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width * S, height * S);
  cairo_t* cr = cairo_create(surface);
  cairo_set_tolerance(cr, 0.01);
  cairo_matrix_t m;
  // Cairo takes the matrix column by column, so ky comes before kx. The translation is scaled too:
  // tx = 2.5 becomes 40 surface pixels.
  cairo_matrix_init(&m, double{ts.sx} * S, double{ts.ky} * S, double{ts.kx} * S, double{ts.sy} * S,
                    double{ts.tx} * S, double{ts.ty} * S);
  cairo_set_matrix(cr, &m);
  append_path(cr, path);
  if (stroke) {
    cairo_set_line_width(cr, stroke->style.width);
    cairo_set_miter_limit(cr, stroke->style.miter_limit);
    cairo_set_line_cap(cr, stroke->style.line_cap == LineCap::Butt    ? CAIRO_LINE_CAP_BUTT
                           : stroke->style.line_cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND
                                                                      : CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(cr, stroke->style.line_join == LineJoin::Miter   ? CAIRO_LINE_JOIN_MITER
                            : stroke->style.line_join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND
                                                                         : CAIRO_LINE_JOIN_BEVEL);
    // Without this call Cairo draws a solid line. The copy is there because Cairo wants doubles.
    if (!stroke->dashes.empty()) {
      std::vector<double> d(stroke->dashes.begin(), stroke->dashes.end());
      cairo_set_dash(cr, d.data(), static_cast<int>(d.size()), stroke->dash_offset);
    }
    cairo_stroke(cr);
  } else {
    cairo_set_fill_rule(
        cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  // Drawing must be flushed before the pixels are read directly.
  cairo_surface_flush(surface);
  Mask out = *Mask::create(width, height);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      unsigned sum = 0;
      for (int sy = 0; sy < S; ++sy) {
        const unsigned char* row = data + (y * S + sy) * stride + x * S;
        for (int sx = 0; sx < S; ++sx) sum += row[sx];
      }
      // Adding half the divisor rounds to nearest: a half-covered block sums to 32640 and gives
      // 128, a full one 65280 and gives 255.
      out.row(y)[x] = static_cast<uint8_t>((sum + S * S / 2) / (S * S));
    }
  }
  // The pixel pointer belongs to the surface, so both are released only after the last read.
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace pelm::raster::testing
