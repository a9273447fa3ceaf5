/*
 * Reads and adjusts the paint of icon layers and recognises which layers are icons. Strength is
 * split between a colour's alpha and the paint's separate opacity: scaling touches only the
 * opacity, while measuring multiplies the two. The colour lookup uses that measure to prefer an
 * opaque region fill, then strips the opacity so that the result can serve as a base colour.
 */
#include "editor/icons/icon_look.h"

#include <algorithm>
#include <cmath>

namespace pelm::editor::icons {
namespace {

// A paint's own opacity: 1 when it has none, or when only its token is known.
double opacity_of(const doc::Paint::Solid& solid) {
  // A NaN value stands for an opacity whose token has no resolved number; treating it as 1 keeps
  // NaN out of the products below.
  if (!solid.opacity || std::isnan(solid.opacity->value)) return 1;
  return solid.opacity->value;
}

// The solid with its colour and no opacity of its own; other paints unchanged.
doc::Paint without_opacity(const doc::Paint& paint) {
  if (const auto* solid = paint.get_if<doc::Paint::Solid>())
    return doc::Paint::Solid{solid->color, std::nullopt};
  return paint;
}

}  // namespace

doc::Paint with_alpha(const doc::Paint& paint, double alpha) {
  const auto* solid = paint.get_if<doc::Paint::Solid>();
  if (!solid) return paint;
  double opacity = alpha * opacity_of(*solid);
  // The product can be NaN, for example an infinite alpha times an opacity of 0, and std::clamp
  // would pass NaN through.
  opacity = std::isnan(opacity) ? 0 : std::clamp(opacity, 0.0, 1.0);
  opacity = std::round(opacity * 10'000) / 10'000 + 0.0;  // + 0.0 turns -0 into +0
  doc::Paint::Solid out{solid->color, std::nullopt};
  // Tested after rounding, so 0.99996 becomes 1 and is stored as no opacity.
  if (opacity != 1) out.opacity = doc::Bound<double>(opacity);
  return out;
}

std::optional<double> alpha_of(const doc::Paint& paint) {
  const auto* solid = paint.get_if<doc::Paint::Solid>();
  if (!solid) return std::nullopt;
  double alpha = 1;
  if (const auto* hex = solid->color.get_if<doc::ColorSpec::Hex>()) {
    alpha = hex->color.a / 255.0;
  } else if (const auto* token = solid->color.get_if<doc::ColorSpec::Token>()) {
    if (token->fallback) alpha = token->fallback->a / 255.0;
  }
  return alpha * opacity_of(*solid);
}

std::optional<doc::Paint> colour_of(const doc::Element& element) {
  if (!element.strokes.empty()) return without_opacity(element.strokes.front().paint);
  if (!element.fills.empty()) return without_opacity(element.fills.front().paint);
  const auto* vector = element.kind.get_if<doc::ElementKind::Vector>();
  if (!vector) return std::nullopt;
  const auto& regions = vector->network->region_fills;
  // The first pass looks through all regions for a solid with full strength, so a faint layer
  // drawn earlier does not decide the icon's colour. Gradients have no strength and are passed
  // over here, but the second loop can still return one.
  for (const auto& [region, layers] : regions) {
    for (const doc::FillLayer& layer : layers) {
      const auto alpha = alpha_of(layer.paint);
      if (alpha && *alpha >= 1) return without_opacity(layer.paint);
    }
  }
  for (const auto& [region, layers] : regions)
    if (!layers.empty()) return without_opacity(layers.front().paint);
  return std::nullopt;
}

std::optional<IconInfo> info_of(const doc::Element& element) {
  const auto* vector = element.kind.get_if<doc::ElementKind::Vector>();
  if (!vector || !vector->network->icon) return std::nullopt;
  auto ref = IconRef::parse(*vector->network->icon);
  if (!ref) return std::nullopt;
  IconInfo info{std::nullopt, std::move(*ref), element.id};
  if (!element.strokes.empty()) {
    // Per-side widths have no single value to report, so the stroke stays empty for them.
    if (const auto* uniform = element.strokes.front().width.get_if<doc::StrokeWidth::Uniform>())
      info.stroke = uniform->width.value;
  }
  return info;
}

}  // namespace pelm::editor::icons
