/*
 * Renders a target to straight-alpha RGBA of the requested size and encodes it as PNG, JPEG or
 * WebP. The size request first becomes a plan: a scale, an output size and an offset, with
 * oversized requests refused. The shared inner step prepares the source, draws it on the CPU or
 * the engine at the planned scale, then resamples, places or moves the pixels and applies the
 * background. The public render functions run that step inside contain, and errors are handed back
 * as values from each stage.
 */
#include "export/raster/render.h"

#include <algorithm>
#include <cmath>

#include "export/encode/jpeg.h"
#include "export/encode/png.h"
#include "export/encode/webp.h"
#include "export/internal/numbers.h"
#include "export/raster/fit.h"
#include "export/source/contain.h"

namespace pelm::exporter {

namespace {

ExportError invalid(std::string text) {
  return ExportError::Invalid{std::move(text)};
}

// Guards the casts to uint32_t, which are undefined for a double outside that range. NaN fails the
// comparison and is refused too.
std::optional<ExportError> out_of_range(double v) {
  if (v >= 1 && v <= 4294967295.0) return std::nullopt;
  return invalid("output size " + integer_text(v) + " px is out of range");
}

// One given side fixes the scale and the other side follows from it; with both given, the fit
// decides. It divides by w and h, so they must be positive, which rgba_inner checks before
// planning.
std::expected<SizePlan, ExportError> plan_box(double w, double h, const OutputSize::Box& box) {
  SizePlan p;
  if (!box.width && !box.height) return std::unexpected(invalid("a width or a height is needed"));
  // An absent side does not compare equal to 0, so this refuses just the sides given as 0.
  if (box.width == 0u || box.height == 0u)
    return std::unexpected(invalid("width and height must be at least 1"));
  if (box.width && !box.height) {
    p.scale = *box.width / w;
    // Very flat targets keep one row: 1000 × 1 at width 10 would otherwise round 0.01 down to 0.
    const double hh = std::max(nearest(h * p.scale), 1.0);
    if (auto e = out_of_range(hh)) return std::unexpected(*e);
    p.width = *box.width;
    p.height = static_cast<uint32_t>(hh);
    return p;
  }
  if (!box.width) {
    p.scale = *box.height / h;
    const double ww = std::max(nearest(w * p.scale), 1.0);
    if (auto e = out_of_range(ww)) return std::unexpected(*e);
    p.width = static_cast<uint32_t>(ww);
    p.height = *box.height;
    return p;
  }
  p.width = *box.width;
  p.height = *box.height;
  const double sx = p.width / w, sy = p.height / h;
  if (box.fit == Fit::Stretch) {
    // Drawing at the larger scale leaves the other axis to be averaged down: 100 × 100 into 30 ×
    // 10 is drawn as 30 × 30 first.
    p.scale = std::max(sx, sy);
    const double cap = std::max(double(p.width) * double(p.height), STRETCH_CAP_FLOOR);
    auto area = [&](double s) { return std::ceil(w * s) * std::ceil(h * s); };
    if (area(p.scale) > cap) {
      // Area grows with the square of the scale, hence the root. Rounding the sides up can still
      // leave the area just above the cap, so the loop below takes off 0.1% at a time.
      p.scale *= std::sqrt(cap / area(p.scale));
      while (p.scale > 0 && area(p.scale) > cap) p.scale *= 0.999;
      p.capped_at = cap;
    }
    return p;
  }
  p.scale = box.fit == Fit::Contain ? std::min(sx, sy) : std::max(sx, sy);
  // Cover gives negative offsets, which place clips. The clamp keeps the value within what int64_t
  // can hold.
  p.ox = static_cast<int64_t>(std::clamp(nearest((p.width - w * p.scale) / 2), -9e15, 9e15));
  p.oy = static_cast<int64_t>(std::clamp(nearest((p.height - h * p.scale) / 2), -9e15, 9e15));
  return p;
}

// Straight-alpha pixels onto opaque white; true when any pixel was not opaque.
bool onto_white(std::vector<uint8_t>& px) {
  bool any = false;
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    if (px[i + 3] == 255) continue;
    any = true;
    // Black at alpha 128 becomes (1 - 128 / 255) × 255 = 127.
    const double a = px[i + 3] / 255.0;
    for (int c = 0; c < 3; ++c)
      px[i + c] =
          static_cast<uint8_t>(std::clamp(nearest(a * px[i + c] + (1 - a) * 255), 0.0, 255.0));
    px[i + 3] = 255;
  }
  return any;
}

std::expected<RenderedImage, ExportError> rgba_inner(Source& source, const ExportTarget& target,
                                                     const RasterOptions& options) {
  auto prepared = source.prepare(target);
  if (!prepared) return std::unexpected(prepared.error());
  const double w = prepared->rect.w, h = prepared->rect.h;
  if (!(std::isfinite(w) && w > 0) || !(std::isfinite(h) && h > 0))
    return std::unexpected(
        invalid("the target is empty (" + number_text(w) + "x" + number_text(h) + ")"));
  auto plan = plan_size(w, h, options.size);
  if (!plan) return std::unexpected(plan.error());
  // The CPU renderer draws the target's world box and refuses renders over 2^28 pixels: the size
  // it would render is checked here, before anything is allocated, in the export's own words.
  if (options.soft) {
    const doc::layout::Placement* p = prepared->layout->get(prepared->target);
    // Without a placement for the target, the plan's own render size is checked.
    const double rw = p ? std::ceil(p->world.w * plan->scale) : plan->render_w;
    const double rh = p ? std::ceil(p->world.h * plan->scale) : plan->render_h;
    // Negated so that a NaN product is refused as well.
    if (!(rw * rh <= double(MAX_EXPORT_PIXELS)))
      return std::unexpected(invalid("rendering " + integer_text(rw) + "x" + integer_text(rh) +
                                     " px exceeds the export limit"));
  }
  // The CPU road hands over premultiplied pixels: they are demultiplied and flattened in one
  // pass after placing (placing moves whole pixels, so it may come first).
  auto rendered = options.soft ? source.render_soft_premultiplied(*prepared, plan->scale)
                               : source.render_engine(*prepared, plan->scale);
  if (!rendered) return std::unexpected(rendered.error());
  RenderedImage out;
  out.warnings = std::move(rendered->warnings);
  if (plan->capped_at) {
    out.warnings.push_back("stretch: the intermediate render is capped at " +
                           number_text(*plan->capped_at) + " px: rendered at " +
                           number_text(nearest(plan->scale * 1000) / 1000) +
                           "x and resampled up along the longer axis");
  }
  Rgba& img = rendered->image;
  // Stretch with one side missing was planned in proportion, so it must not be resampled here.
  const bool stretch = std::holds_alternative<OutputSize::Box>(options.size.v) &&
                       std::get<OutputSize::Box>(options.size.v).fit == Fit::Stretch &&
                       std::get<OutputSize::Box>(options.size.v).width &&
                       std::get<OutputSize::Box>(options.size.v).height;
  if (stretch) {
    // Resampling expects straight alpha and weights by it, so premultiplied pixels are converted
    // first; the step after placing must then not convert them again.
    if (options.soft) demultiply(img.data);
    out.data = resample(img.data, img.width, img.height, plan->width, plan->height);
  } else if (plan->ox == 0 && plan->oy == 0 && img.width == plan->width &&
             img.height == plan->height) {
    out.data = std::move(img.data);  // the render is the output
  } else {
    // Pads for Contain and crops for Cover. It also drops a surplus row: a height of 13.2 is drawn
    // as 14 rows but planned as 13.
    out.data =
        place(img.data, img.width, img.height, plan->width, plan->height, plan->ox, plan->oy);
  }
  // Swapping with an empty vector releases the memory, where clear() would keep the capacity.
  std::vector<uint8_t>().swap(img.data);  // free the render before encoding
  // Soft pixels that were not stretched are still premultiplied here, so they need this pass even
  // without a background.
  if (options.soft && !stretch)
    demultiply_flatten(out.data, options.background);
  else if (options.background)
    flatten(out.data, *options.background);
  // unique removes just adjacent duplicates, so the sort must come first.
  std::sort(out.warnings.begin(), out.warnings.end());
  out.warnings.erase(std::unique(out.warnings.begin(), out.warnings.end()), out.warnings.end());
  out.width = plan->width;
  out.height = plan->height;
  return out;
}

template <class Encode>
std::expected<Exported, ExportError> encoded(std::expected<RenderedImage, ExportError> img,
                                             Encode&& encode) {
  if (!img) return std::unexpected(img.error());
  // The encoder gets the image by reference and runs before the warnings are moved out, so those
  // it adds reach the result, after the sorted ones.
  auto bytes = encode(*img);
  if (!bytes) return std::unexpected(bytes.error());
  return Exported{std::move(*bytes), std::move(img->warnings), img->width, img->height};
}

}  // namespace

std::expected<SizePlan, ExportError> plan_size(double w, double h, const OutputSize& size) {
  // A placeholder that both branches below replace or return past.
  std::expected<SizePlan, ExportError> plan = std::unexpected(invalid(""));
  if (const auto* s = std::get_if<OutputSize::Scale>(&size.v)) {
    const double v = s->value;
    if (!std::isfinite(v) || !(v > 0))
      return std::unexpected(invalid("scale must be a positive number, got " + number_text(v)));
    // Rounded up so that a partly covered last row or column is kept.
    const double ww = std::ceil(w * v), hh = std::ceil(h * v);
    if (auto e = out_of_range(ww)) return std::unexpected(*e);
    if (auto e = out_of_range(hh)) return std::unexpected(*e);
    plan =
        SizePlan{static_cast<uint32_t>(ww), static_cast<uint32_t>(hh), v, 0, 0, std::nullopt, 0, 0};
  } else {
    plan = plan_box(w, h, std::get<OutputSize::Box>(size.v));
  }
  if (!plan) return plan;
  // Multiplied in 64 bits, since 65536 × 65536 would wrap to 0 in 32. The limit is on the pixel
  // count, not on each side: 32768 × 8192 passes.
  if (uint64_t{plan->width} * plan->height > MAX_EXPORT_PIXELS) {
    return std::unexpected(invalid(std::to_string(plan->width) + "x" +
                                   std::to_string(plan->height) +
                                   " px exceeds the 16384x16384 export limit"));
  }
  // Kept apart from the output size, because Cover and Stretch can draw more pixels than they
  // deliver.
  plan->render_w = std::ceil(w * plan->scale);
  plan->render_h = std::ceil(h * plan->scale);
  if (plan->render_w * plan->render_h > double(MAX_INTERMEDIATE_PIXELS)) {
    return std::unexpected(invalid("rendering " + integer_text(plan->render_w) + "x" +
                                   integer_text(plan->render_h) + " px exceeds the export limit"));
  }
  return plan;
}

std::expected<RenderedImage, ExportError> render_rgba(Source& source, const ExportTarget& target,
                                                      const RasterOptions& options) {
  return contain("the export", [&] { return rgba_inner(source, target, options); });
}

std::expected<Exported, ExportError> render_png(Source& source, const ExportTarget& target,
                                                const RasterOptions& options) {
  return contain("the export", [&] {
    return encoded(rgba_inner(source, target, options),
                   [](RenderedImage& img) { return encode::png(img.data, img.width, img.height); });
  });
}

std::expected<Exported, ExportError> render_jpeg(Source& source, const ExportTarget& target,
                                                 const RasterOptions& options) {
  return contain("the export", [&] {
    return encoded(rgba_inner(source, target, options), [&](RenderedImage& img) {
      // JPEG has no alpha channel, so whatever the background left translucent goes onto white. An
      // opaque background leaves nothing to whiten and gives no warning.
      if (onto_white(img.data)) {
        if (!options.background)
          img.warnings.push_back(JPEG_CLEAR_WARNING);
        else if (options.background->a < 255)
          img.warnings.push_back(JPEG_TRANSLUCENT_WARNING);
      }
      return encode::jpeg(img.data, img.width, img.height, options.quality);
    });
  });
}

std::expected<Exported, ExportError> render_webp(Source& source, const ExportTarget& target,
                                                 const RasterOptions& options) {
  return contain("the export", [&] {
    return encoded(rgba_inner(source, target, options), [&](RenderedImage& img) {
      // The pixels are written losslessly either way.
      if (!options.lossless) img.warnings.push_back(WEBP_LOSSY_WARNING);
      return encode::webp_lossless(img.data, img.width, img.height);
    });
  });
}

}  // namespace pelm::exporter
