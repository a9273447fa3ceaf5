/*
 * Turns document colours into values for drawing. `resolve_color` picks the 8-bit colour,
 * `unit_opacity` makes an optional opacity usable, and `straight` combines the two into floats
 * without multiplying the colour channels by alpha.
 */
#include "engine/paint/color.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "doc/model/paint.h"
#include "engine/log/log.h"

namespace pelm::engine {

doc::Color resolve_color(const doc::ColorSpec& spec, Log& log) {
  if (const auto* h = spec.get_if<doc::ColorSpec::Hex>()) return h->color;
  // The dereference relies on a spec that is not a hex colour being a token.
  const auto& t = *spec.get_if<doc::ColorSpec::Token>();
  if (t.fallback) return *t.fallback;
  log.warn("unresolved color token $" + cut_value(t.token) + ": drawn magenta");
  return doc::Color{255, 0, 255, 255};
}

std::array<float, 4> straight(doc::Color c, double opacity) {
  return {static_cast<float>(c.r / 255.0), static_cast<float>(c.g / 255.0),
          static_cast<float>(c.b / 255.0), static_cast<float>(c.a / 255.0 * opacity)};
}

double unit_opacity(const double* value) {
  // A null pointer, NaN or infinity gives 1; the finite test must precede the clamp, which would
  // let NaN through.
  const double o = value && std::isfinite(*value) ? *value : 1.0;
  return std::clamp(o, 0.0, 1.0);
}

}  // namespace pelm::engine
