/*
 * Paints a pixmap through a sampler onto a surface, one clipped row at a time. Both entry points
 * first shrink the work to a device rectangle, ask select which mask applies and build a Sampler;
 * paint_rows then reads and blends each row. They differ in the weights: blit passes the clip's
 * mask straight through, while draw_raster renders the coverage of the image's outline and
 * multiplies the mask into it. Every early return comes before the first pixel is written.
 */
#include "render_soft/surface/blit.h"

#include <vector>

#include "raster/fill.h"
#include "render_soft/internal/bytes.h"

namespace pelm::soft {

namespace {

// Samples each row of `r` and blends it into the target, weighted by `weight_row` (null for
// full weight).
template <typename WeightRow>
void paint_rows(Surface& target, const Sampler& sampler, BlendMode mode, const raster::IntRect& r,
                WeightRow weight_row) {
  const size_t n = static_cast<size_t>(r.width());
  std::vector<float> src(n * 4);
  for (int32_t y = r.y0; y < r.y1; ++y) {
    uint8_t* dst = target.pixmap.row(y - target.origin_y).data() +
                   static_cast<size_t>(r.x0 - target.origin_x) * 4;
    // Direct bytes carry no opacity yet, so it is passed along with them; blend_row takes none, so
    // the floats from sampler.row must already be scaled by it.
    if (const uint8_t* direct = sampler.direct_row(r.x0, y, n)) {
      blend_row_bytes(mode, direct, sampler.opacity(), dst, weight_row(y), n);
      continue;
    }
    sampler.row(r.x0, y, n, src.data());
    blend_row(mode, src.data(), dst, weight_row(y), n);
  }
}

}  // namespace

void blit(Surface& target, const raster::Pixmap& source, const raster::IntRect& rect,
          FilterQuality quality, BlendMode mode, const Clip* clip, double x, double y,
          double opacity) {
  if (clip && !clip->masks_fit()) return;
  raster::IntRect r = target.bounds().intersect(rect);
  if (clip) r = r.intersect(clip->rect);
  if (r.is_empty()) return;
  // r already lies inside the clip rect, so select returns the clip's own mask here and has no
  // need to materialize one.
  const Selection sel = select(clip, target, r);
  if (!sel.visible) return;
  const std::optional<Sampler> sampler =
      Sampler::make(source, Affine::translate(x, y), quality, SpreadMode::Pad, opacity);
  if (!sampler) return;
  const raster::Mask* mask = sel.mask;
  const raster::IntRect region = clip ? clip->region : raster::IntRect{};
  paint_rows(target, *sampler, mode, r, [&](int32_t row) -> const uint8_t* {
    if (!mask) return nullptr;
    // The blend reads weights from index 0, so the pointer must start at r.x0: with region.x0 = -5
    // and r.x0 = 0 it skips 5 bytes.
    return mask->row(row - region.y0).data() + (r.x0 - region.x0);
  });
}

void draw_raster(Surface& surface, const raster::Pixmap& image, const Affine& affine,
                 const Clip* clip, double opacity) {
  raster::PathBuilder pb;
  const float w = static_cast<float>(image.width()), h = static_cast<float>(image.height());
  pb.move_to(0, 0);
  pb.line_to(w, 0);
  pb.line_to(w, h);
  pb.line_to(0, h);
  pb.close();
  const std::optional<raster::Path> path = pb.finish();
  if (!path) return;
  const std::optional<raster::IntRect> bounds = dev_bounds(*path, affine);
  if (!bounds || (clip && !clip->masks_fit())) return;
  // The bounds are not yet cut to the clip rect, so a clip that is not exact may hand out its
  // materialized mask; inside r both masks hold the same bytes.
  const Selection sel = select(clip, surface, *bounds);
  if (!sel.visible) return;
  raster::IntRect r = bounds->intersect(surface.bounds());
  if (clip) r = r.intersect(clip->rect);
  if (r.is_empty()) return;
  const std::optional<Sampler> sampler =
      Sampler::make(image, affine, FilterQuality::Bilinear, SpreadMode::Pad, opacity);
  if (!sampler) return;
  // The image rectangle's coverage over r, then the clip's mask multiplied in.
  std::optional<raster::Mask> cover =
      raster::Mask::create(static_cast<int32_t>(r.width()), static_cast<int32_t>(r.height()));
  if (!cover) return;
  // The coverage mask starts at r's corner, so that offset comes off in double before narrowing:
  // 16777217.5 - 16777216 gives 1.5, while a float would already have rounded the first number to
  // 16777218.
  const Affine shifted =
      Affine::translate(-static_cast<double>(r.x0), -static_cast<double>(r.y0)).mul(affine);
  raster::fill_path(
      cover->view(), *path, raster::FillRule::NonZero,
      raster::Transform::from_row(static_cast<float>(shifted.a), static_cast<float>(shifted.b),
                                  static_cast<float>(shifted.c), static_cast<float>(shifted.d),
                                  static_cast<float>(shifted.e), static_cast<float>(shifted.f)));
  // A non-null mask implies a clip, since select returns null without one. The mask is indexed
  // from the region's corner, the coverage from r's.
  if (sel.mask) {
    for (int32_t y = r.y0; y < r.y1; ++y) {
      uint8_t* row = cover->row(y - r.y0).data();
      const uint8_t* m = sel.mask->row(y - clip->region.y0).data() + (r.x0 - clip->region.x0);
      for (size_t i = 0; i < static_cast<size_t>(r.width()); ++i) {
        row[i] = internal::mul255(row[i], m[i]);
      }
    }
  }
  paint_rows(surface, *sampler, BlendMode::Normal, r,
             [&](int32_t row) -> const uint8_t* { return cover->row(row - r.y0).data(); });
}

}  // namespace pelm::soft
