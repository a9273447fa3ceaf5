/*
 * Resolves a list of effects into plain drawing values, and hashes such values into a 64-bit key.
 * look_fx walks the list once: shadows and outer glows go through params, which fills in defaults,
 * while the blur effects compete for a single blur slot. Blur radii leave here halved, as sigmas.
 */
#include "engine/effects/effects.h"

#include <algorithm>
#include <cmath>

#include "doc/model/paint.h"
#include "engine/internal/le_hash.h"
#include "engine/internal/narrow.h"
#include "engine/log/log.h"
#include "engine/paint/color.h"

namespace pelm::engine {

namespace {

double finite_or_0(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? *v : 0.0;
}

// The effect's opacity when set and finite, else 1; clamped to 0..1.
double opacity_of(const doc::EffectParams& p) {
  const double o = p.opacity && std::isfinite(p.opacity->value) ? p.opacity->value : 1.0;
  return std::clamp(o, 0.0, 1.0);
}

}  // namespace

Inner params(const doc::EffectParams& p, bool glow, Log& log) {
  const doc::Color c = p.color ? resolve_color(*p.color, log)
                               : (glow ? doc::Color{255, 255, 255, 255} : doc::Color{0, 0, 0, 255});
  Inner in;
  // Opacity is folded into the alpha, so alpha 255 at opacity 0.5 gives 0.5. look_fx also passes
  // the opacity on as its own field; multiplying the two would apply it twice.
  in.color = {static_cast<float>(c.r / 255.0), static_cast<float>(c.g / 255.0),
              static_cast<float>(c.b / 255.0), static_cast<float>(c.a / 255.0 * opacity_of(p))};
  if (!glow) in.offset = {finite_or_0(p.x), finite_or_0(p.y)};
  // A negative blur counts as 0, whereas a negative spread is kept.
  in.sigma = std::max(finite_or_0(p.blur), 0.0) * 0.5;
  in.spread = finite_or_0(p.spread);
  in.blend = p.blend ? static_cast<uint8_t>(*p.blend) : (glow ? uint8_t{2} : uint8_t{0});
  return in;
}

std::optional<LookFx> look_fx(std::span<const doc::Effect> effects, Log& log) {
  LookFx fx;
  for (const doc::Effect& e : effects) {
    const doc::EffectParams* p = nullptr;
    bool glow = false;
    if (const auto* s = e.get_if<doc::Effect::Shadow>()) p = &s->params;
    if (const auto* g = e.get_if<doc::Effect::OuterGlow>()) p = &g->params, glow = true;
    if (p) {
      // Tested before params so that a switched-off effect never resolves its colour.
      if (p->off) continue;
      const Inner in = params(*p, glow, log);
      fx.outer.push_back({in.color, in.offset, in.sigma, in.spread, opacity_of(*p), in.blend, glow});
      continue;
    }
    double radius = 0;
    if (const auto* b = e.get_if<doc::Effect::ElementBlur>()) {
      radius = b->radius;
    } else if (const auto* l = e.get_if<doc::Effect::LayerBlur>()) {
      if (l->params.off) continue;
      if (l->params.opacity || l->params.blend)
        log.warn("eblur(...) o()/blend() not rendered yet: plain blur drawn");
      radius = l->radius.value_or(4.0);
    }
    // The first usable blur wins: radii 0, 8, 20 give 4. An effect of another kind leaves radius
    // at 0 and sets nothing.
    if (!fx.blur && std::isfinite(radius) && radius > 0) fx.blur = radius * 0.5;
  }
  if (fx.outer.empty() && !fx.blur) return std::nullopt;
  return fx;
}

uint64_t family(uint64_t seed, const std::array<double, 4>& color, uint8_t kind, double a,
                double b, double c, double d) {
  internal::Fnv h;
  h.u64(seed);
  // Rounding to billionths lets colours that differ only by tiny float noise usually share a key;
  // a to d are passed on unrounded.
  for (double v : color) h.u64(static_cast<uint64_t>(internal::round_i64(v * 1e9)));
  h.byte(kind);
  h.f64(a);
  h.f64(b);
  h.f64(c);
  h.f64(d);
  return h.value;
}

}  // namespace pelm::engine
