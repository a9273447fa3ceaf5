/*
 * Draws strokes by turning each layer into an outline path and filling it with the layer's paint.
 * A uniform stroke that sits inside or outside is outlined at double width, and a clip made from
 * the shape cuts the unwanted half away. Sources with more subpaths than the job's chunk are
 * outlined piece by piece into one mask, which then serves as the clip of a single fill. The same
 * outlines can be returned as plain geometry, unpainted and unclipped. The last functions find
 * line elements and resolve their anchors against the layout, giving geometry in the element's
 * local frame.
 */
#include "render_soft/paint/stroke.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geom/stroke/outline.h"
#include "geom/stroke/raster_bridge.h"
#include "render_soft/effects/irect.h"
#include "render_soft/internal/rect_math.h"
#include "render_soft/paint/fill.h"
#include "render_soft/render/geometry.h"
#include "render_soft/render/effects_cache.h"

namespace pelm::soft {

namespace {

using K = doc::ElementKind;

// The stroke's clip for its position, owned when one had to be made.
struct PosClip {
  // Set for inside and outside strokes only, and then preferred by clip(). The returned pointer
  // leads into this object, which must outlive the fill that uses it.
  std::optional<Clip> own;
  const Clip* given = nullptr;
  // Callers must check this before clip(): when no clip could be made, clip() falls back to
  // `given`, and the stroke would show on both sides of the shape's edge.
  bool empty = false;
  const Clip* clip() const { return own ? &*own : given; }
};

// Curves of the outline are flattened this much finer than one device pixel asks for, so that
// stroked curves keep within 2/255 of their exact coverage (at 1 alone a chord may stray 1/16 px).
constexpr double FLATTEN_FACTOR = 16.0;

float res_scale(const Affine& m) {
  return static_cast<float>(std::clamp(std::max(internal::det_scale(m), 0.01) * FLATTEN_FACTOR,
                                       0.01, double{std::numeric_limits<float>::max()}));
}

// The size passed to charge() before a mask is made: position_clip asks for twice this,
// paint_pieces for once.
uint64_t region_bytes(const raster::IntRect& r) {
  return plane_bytes(r.width(), r.height(), 1);
}

// Inside: the shape's inside; outside: its complement within `rect`; centred: the given clip.
PosClip position_clip(const StrokeJob& job, doc::StrokePos pos, const raster::Path& shape,
                      const raster::IntRect& rect) {
  PosClip out;
  out.given = job.clip;
  if (pos == doc::StrokePos::Center) return out;
  // The clip is made over the whole surface; `rect` matters only to the outside case, as the area
  // whose complement is wanted.
  const raster::IntRect band = job.surface.bounds();
  std::optional<LiveCharge> held;
  // A refused charge drops the stroke rather than painting it unclipped.
  if (!charge(job.cx, job.warnings, region_bytes(band) * 2, held)) {
    out.empty = true;
    return out;
  }
  if (pos == doc::StrokePos::Inside) {
    out.own = Clip::from_path(job.clip, band, shape, raster::FillRule::NonZero, job.m);
  } else {
    out.own = Clip::outside_path(job.clip, band, shape, job.m, rect);
  }
  out.empty = !out.own;
  return out;
}

// Cuts a source into pieces of at most `chunk` subpaths, keeping their order: ten subpaths with a
// chunk of 4 give 4, 4 and 2. Caps pair with subpaths by index, so they are handed out in step;
// once they run out, the remaining subpaths get none.
std::vector<geom::StrokeSource> split_source(const geom::StrokeSource& source, size_t chunk) {
  std::vector<geom::StrokeSource> pieces;
  size_t caps = 0, in_piece = 0;
  for (const geom::Subpath& sp : source.path.subpaths()) {
    // A piece is opened only when a subpath is there to go in it, so eight subpaths with a chunk
    // of 4 leave no empty third piece.
    if (pieces.empty() || in_piece == chunk) {
      pieces.emplace_back();
      pieces.back().path.even_odd = source.path.even_odd;
      in_piece = 0;
    }
    sp.push_into(pieces.back().path);
    if (caps < source.caps.size()) pieces.back().caps.push_back(source.caps[caps++]);
    ++in_piece;
  }
  return pieces;
}

// A stroke whose half width reaches from every point of the path to every pixel that can be
// drawn covers all of them: any wider one draws the same pixels, only at a far higher cost.
double widest_useful(const StrokeJob& job, const raster::Path& shape) {
  const std::optional<raster::IntRect> sb = dev_bounds(shape, job.m);
  const double s = internal::det_scale(job.m);
  // Infinity means no limit, so the caller's min keeps the real width. The negated test also
  // catches a NaN scale.
  if (!sb || !(s > 0)) return std::numeric_limits<double>::infinity();
  raster::IntRect seen = job.surface.bounds();
  if (job.clip) seen = seen.intersect(job.clip->rect);
  // The hull holds both the path and the visible pixels, so its diagonal is at least the distance
  // between any two of them. For a 300 × 400 hull at scale 2 the diagonal is 500, and the limit is
  // 2 * 502 / 2 = 502 in path units.
  const raster::IntRect all = irect_hull(*sb, seen);
  const double diag = std::hypot(double(all.width()), double(all.height()));
  return 2 * (diag + 2) / s;
}

// Whether the stroke of `piece` can reach `region`: the outline stays within the path's box
// grown by max(miter / 2, 4) widths (miters, arrowheads and dots included) and a pixel.
bool may_meet(const geom::StrokeSource& piece, const Affine& m, const geom::StrokeStyle& style,
              double width, const raster::IntRect& region) {
  const std::optional<geom::Box> b = piece.path.bounds();
  if (!b) return false;
  // This norm is never less than the matrix's largest stretch in any direction, so the reach errs
  // on the large side. Without scaling it is about 1.41: a width of 10 with a miter of 4 reaches
  // 1.41 * 10 * 4 + 1, about 57.6 pixels.
  const double norm = std::sqrt(m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d);
  const double reach = norm * width * std::max(style.miter / 2, 4.0) + 1;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  // Under rotation or skew any corner can become the extreme one, so all four are mapped.
  for (const auto& [x, y] : {std::pair{(*b)[0], (*b)[1]}, std::pair{(*b)[2], (*b)[1]},
                             std::pair{(*b)[0], (*b)[3]}, std::pair{(*b)[2], (*b)[3]}}) {
    const auto [dx, dy] = m.map(x, y);
    x0 = std::min(x0, dx), y0 = std::min(y0, dy), x1 = std::max(x1, dx), y1 = std::max(y1, dy);
  }
  // Comparisons with NaN are false and would drop the piece, so an unusable bound counts as a
  // possible hit.
  if (!std::isfinite(reach) || !std::isfinite(x0 + y0 + x1 + y1)) return true;
  return x1 + reach >= region.x0 && x0 - reach <= region.x1 && y1 + reach >= region.y0 &&
         y0 - reach <= region.y1;
}

// Several pieces: their outlines gathered in one band-sized mask, painted in one pass.
void paint_pieces(const StrokeJob& job, const doc::StrokeLayer& layer, const raster::Path& shape,
                  const geom::StrokeSource& source, doc::StrokePos pos,
                  const geom::StrokeStyle& style, double width, double outline_width,
                  FillCache& cache) {
  const raster::IntRect band = job.surface.bounds();
  PosClip pc;
  raster::IntRect region;
  if (pos == doc::StrokePos::Center) {
    pc.given = job.clip;
    region = job.clip ? band.intersect(job.clip->rect) : band;
  } else {
    std::optional<raster::IntRect> sb = dev_bounds(shape, job.m);
    if (!sb) return;
    // The outlines do not exist yet, so the area for the clip is guessed from the shape's box: a
    // width of 5 at scale 1 grows it by 12 pixels. The min comes before the cast to keep the value
    // in integer range, and a NaN margin becomes 0.
    const double margin = internal::det_scale(job.m) * 2 * width + 2;
    const int64_t g = margin > 0 ? static_cast<int64_t>(std::min(margin, IRECT_LIMIT)) : 0;
    pc = position_clip(job, pos, shape, internal::grow_rect(*sb, g));
    if (pc.empty) return;
    // clip() cannot be null here: a position clip that is not empty owns its Clip.
    region = pc.clip()->rect;
  }
  if (region.is_empty()) return;
  // Declared before the mask and the clip that takes it over, so the charge is held until both are
  // gone.
  std::optional<LiveCharge> held;
  if (!charge(job.cx, job.warnings, region_bytes(band), held)) return;
  std::optional<raster::Mask> mask =
      raster::Mask::create(static_cast<int32_t>(band.width()), static_cast<int32_t>(band.height()));
  if (!mask) return;
  const raster::Transform ts = job.surface.ts(job.m);
  const float res = res_scale(job.m);
  std::optional<raster::IntRect> all;
  for (const geom::StrokeSource& piece : split_source(source, job.chunk)) {
    // The cheap box test comes first, as building an outline costs far more; the outline's real
    // bounds are tested again below.
    if (!may_meet(piece, job.m, style, outline_width, region)) continue;
    std::optional<raster::Path> outline = geom::stroke_outline(piece, style, outline_width, res);
    if (!outline) continue;
    std::optional<raster::IntRect> d = dev_bounds(*outline, job.m);
    if (!d || d->intersect(region).is_empty()) continue;
    // Only the rows and columns the piece can touch are swept.
    const raster::IntRect sub = d->intersect(band);
    // The view starts at the piece's own corner, so the fill is shifted back by the same amount.
    // With the band at x = 100 and the piece at 130, sx is 30 and the outline moves 30 to the
    // left.
    const int32_t sx = sub.x0 - band.x0, sy = sub.y0 - band.y0;
    std::optional<raster::MaskView> view =
        mask->view().sub_view({sx, sy, sx + int32_t(sub.width()), sy + int32_t(sub.height())});
    if (!view) continue;
    raster::fill_path(*view, *outline, raster::FillRule::NonZero,
                      ts.post_translate(-static_cast<float>(sx), -static_cast<float>(sy)));
    all = all ? irect_hull(*all, *d) : *d;
  }
  if (!all) return;
  // The gathered mask now stands in for the outline, joined with the position clip. Since the
  // paint goes down once, pixels where pieces overlap are not blended twice.
  std::optional<Clip> clip =
      Clip::from_mask(pc.clip(), band, std::move(*mask), all->intersect(band), *all);
  if (!clip) return;
  // The extra pixel keeps the quad's own edges away from the mask's content.
  std::optional<raster::Path> quad = cover_quad(job.m, internal::grow_rect(*all, 1));
  if (!quad) return;
  paint_fill(job.warnings, job.surface, *quad, raster::FillRule::NonZero, layer.paint, job.m,
             &*clip, job.w, job.h, job.opacity, cache);
}

// The ring already accounts for the position, so the job's clip is used as it is.
void paint_per_side(const StrokeJob& job, const doc::StrokeLayer& layer,
                    const doc::StrokeWidth::PerSide& ps, doc::StrokePos pos,
                    const geom::Radii& radii, FillCache& cache) {
  geom::SideWidths widths{};
  for (size_t i = 0; i < 4; ++i) {
    const double v = resolve_number(job.warnings, ps.sides[i]).value_or(0.0);
    // An unresolved, negative or non-finite side counts as 0, leaving the other sides to be drawn.
    widths[i] = std::isfinite(v) && v > 0 ? v : 0.0;
  }
  std::optional<raster::Path> ring =
      geom::to_raster_path(geom::per_side_ring(radii, widths, pos, job.w, job.h));
  if (!ring) return;
  paint_fill(job.warnings, job.surface, *ring, raster::FillRule::EvenOdd, layer.paint, job.m,
             job.clip, job.w, job.h, job.opacity, cache);
}

void paint_layer(const StrokeJob& job, const doc::StrokeLayer& layer, const raster::Path& shape,
                 const geom::StrokeSource& source, bool alignable,
                 const std::optional<geom::Radii>& radii) {
  FillCache cache;
  cache.inner.cx = job.cx;
  // A shape that cannot be aligned is stroked centred, whatever the layer asks for.
  const doc::StrokePos pos =
      alignable ? layer.pos.value_or(doc::StrokePos::Center) : doc::StrokePos::Center;
  if (const auto* ps = layer.width.get_if<doc::StrokeWidth::PerSide>()) {
    if (!radii) {
      job.warnings.insert("per-side stroke widths on a non-box shape: skipped");
      return;
    }
    paint_per_side(job, layer, *ps, pos, *radii, cache);
    return;
  }
  // Dereferenced unchecked: a width that is not PerSide must be Uniform.
  const auto& u = *layer.width.get_if<doc::StrokeWidth::Uniform>();
  const std::optional<double> width = resolve_number(job.warnings, u.width);
  if (!width || !std::isfinite(*width) || !(*width > 0)) return;
  const geom::StrokeStyle style = geom::StrokeStyle::of(layer, *width);
  // An inside stroke of width 3 is outlined 6 wide, 3 to each side of the path, and the clip keeps
  // the inner 3. The style above is still built from the layer's own width.
  const double ow =
      std::min(pos == doc::StrokePos::Center ? *width : 2 * *width, widest_useful(job, shape));
  // Each Move starts a subpath. A count equal to the chunk still takes the direct way below.
  size_t subpaths = 0;
  for (const geom::Seg& s : source.path.segs)
    subpaths += std::holds_alternative<geom::Seg::Move>(s.v) ? 1 : 0;
  if (subpaths > job.chunk) {
    paint_pieces(job, layer, shape, source, pos, style, *width, ow, cache);
    return;
  }
  std::optional<raster::Path> outline = geom::stroke_outline(source, style, ow, res_scale(job.m));
  if (!outline) return;
  // Only the outside case depends on this rectangle: the complement of the shape has to reach as
  // far as the outline does.
  raster::IntRect rect = job.surface.bounds();
  if (pos == doc::StrokePos::Outside) {
    std::optional<raster::IntRect> d = dev_bounds(*outline, job.m);
    if (!d) return;
    rect = *d;
  }
  PosClip pc = position_clip(job, pos, shape, rect);
  if (pc.empty) return;
  paint_fill(job.warnings, job.surface, *outline, raster::FillRule::NonZero, layer.paint, job.m,
             pc.clip(), job.w, job.h, job.opacity, cache);
}

}  // namespace

// Layers are painted in the order given, so later ones land on top.
void paint_strokes(const StrokeJob& job, std::span<const doc::StrokeLayer> layers,
                   const raster::Path& shape, const geom::StrokeSource& source, bool alignable,
                   const std::optional<geom::Radii>& radii) {
  for (const doc::StrokeLayer& layer : layers)
    paint_layer(job, layer, shape, source, alignable, radii);
}

// Nothing is clipped here, so an outside stroke of width 3 on a closed source comes back as the
// full outline, 6 wide, with its inner half included. Inside strokes of closed sources are left
// out, since they add nothing beyond the shape.
std::vector<geom::Path> stroke_shapes(Warnings& warnings, std::span<const doc::StrokeLayer> layers,
                                      const geom::ElementGeom& geometry,
                                      const std::optional<geom::Radii>& radii, double w, double h) {
  // The flag tells whether the source is closed and so can be aligned. Without a stroke source the
  // fill paths are used, and they count as closed.
  std::vector<std::pair<geom::StrokeSource, bool>> sources;
  if (geometry.stroke) {
    sources.emplace_back(*geometry.stroke, geometry.closed);
  } else {
    for (const geom::Path& p : geometry.fills)
      sources.emplace_back(geom::StrokeSource{p, {}}, true);
  }
  std::vector<geom::Path> out;
  for (const doc::StrokeLayer& layer : layers) {
    const doc::StrokePos pos = layer.pos.value_or(doc::StrokePos::Center);
    if (const auto* ps = layer.width.get_if<doc::StrokeWidth::PerSide>()) {
      if (pos == doc::StrokePos::Inside || !radii) continue;
      geom::SideWidths widths{};
      for (size_t i = 0; i < 4; ++i)
        widths[i] = std::max(resolve_number(warnings, ps->sides[i]).value_or(0.0), 0.0);
      geom::Path ring = geom::per_side_ring(*radii, widths, pos, w, h);
      if (!ring.is_empty()) out.push_back(std::move(ring));
      continue;
    }
    const auto& u = *layer.width.get_if<doc::StrokeWidth::Uniform>();
    const std::optional<double> width = resolve_number(warnings, u.width);
    if (!width || !std::isfinite(*width) || !(*width > 0)) continue;
    const geom::StrokeStyle style = geom::StrokeStyle::of(layer, *width);
    for (const auto& [src, alignable] : sources) {
      if (alignable && pos == doc::StrokePos::Inside) continue;
      const double ow = alignable && pos == doc::StrokePos::Outside ? 2 * *width : *width;
      // The fixed 16 equals what res_scale gives at scale 1, as no matrix is known here.
      if (auto o = geom::stroke_outline(src, style, ow, 16.0f))
        out.push_back(geom::from_raster_path(*o, false));
    }
  }
  return out;
}

// An Other element headed "line" counts too, so that line_geom can warn about its arguments
// instead of it passing unnoticed.
bool is_line(const doc::Element& el) {
  if (el.kind.is<K::Line>()) return true;
  const auto* o = el.kind.get_if<K::Other>();
  return o && o->head() == "line";
}

// The union of the path's and the fill's boxes; either one alone is enough, and neither gives
// nullopt.
std::optional<geom::Box> line_bounds(const geom::LineGeom& line) {
  std::optional<geom::Box> b = line.path.bounds();
  if (line.fill) {
    if (std::optional<geom::Box> f = line.fill->bounds()) {
      if (!b) return f;
      b = geom::Box{std::min((*b)[0], (*f)[0]), std::min((*b)[1], (*f)[1]),
                    std::max((*b)[2], (*f)[2]), std::max((*b)[3], (*f)[3])};
    }
  }
  return b;
}

// Finds the target's id, then its placement, and shifts the world box into the line's frame. An
// unknown target or one without a placement gives nullopt.
std::optional<geom::AnchorRect> LayoutAnchors::rect(const doc::Target& target) const {
  std::optional<doc::Id> id;
  auto strip = [](std::string_view s) {
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    // Leaves exactly one leading '#': "a", "#a" and "##a" all become "#a".
    return "#" + std::string(s);
  };
  if (const auto* t = target.get_if<doc::Target::Id>()) {
    id = t->id;
  } else if (const auto* t = target.get_if<doc::Target::Handle>()) {
    id = cx_->target(strip(t->handle));
  } else if (const auto* t = target.get_if<doc::Target::Word>()) {
    // A bare word is tried as a handle first, so a handle wins over anything else the plain word
    // would match.
    id = cx_->target(strip(t->word));
    if (!id) id = cx_->target(t->word);
  } else if (const auto* t = target.get_if<doc::Target::Name>()) {
    id = cx_->target(t->name);
  }
  if (!id) return std::nullopt;
  const doc::layout::Placement* p = cx_->layout->get(*id);
  if (!p) return std::nullopt;
  return geom::AnchorRect{p->world.x - x_, p->world.y - y_, p->world.w, p->world.h};
}

std::optional<geom::LineGeom> line_geom(Cx& cx, Warnings& warnings, const doc::Element& el) {
  // Null for an element that is_line accepted by its head alone.
  const auto* line = el.kind.get_if<K::Line>();
  if (!line) {
    warnings.insert("line(...) with arguments that do not parse: skipped");
    return std::nullopt;
  }
  const doc::layout::Placement* p = cx.layout->get(el.id);
  if (!p) return std::nullopt;
  const doc::LineSpec& spec = *line->spec;
  if (const auto* c = spec.get_if<doc::LineSpec::Connector>()) {
    if (c->connector.avoid && *c->connector.avoid != doc::Avoid::None)
      warnings.insert("line avoid(...) is not routed around elements: drawn without avoidance");
  }
  // World minus local is the origin of the line's frame: an element at world x 120 and local x 20
  // gives 100, so an anchor at world x 150 lands at 50.
  LayoutAnchors anchors(cx, p->world.x - p->local.x, p->world.y - p->local.y);
  std::optional<geom::LineGeom> g = geom::line_geometry(spec, anchors, p->local.x, p->local.y);
  if (!g) warnings.insert("line(...) with zero length or an anchor that does not resolve: skipped");
  return g;
}

}  // namespace pelm::soft
