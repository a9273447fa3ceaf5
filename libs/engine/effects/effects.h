// Effect records: an element's drop shadows, outer glows and layer blur as the engine draws
// them (`look_fx`), the inner-effect record of a shadow or glow (`params`, also used for the
// inner shadow and inner glow paints), and the family hash that lets effects with equal
// parameters share one effect plane (`family`).
//
//   Log log;
//   std::optional<LookFx> fx = look_fx(element.effects, log);   // none: no effects to draw
//   Inner in = params(inner_shadow.params, /*glow=*/false, log);
//   uint64_t fam = family(seed, {r, g, b, a}, kind, sigma, spread, dx, dy);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pelm::doc {
struct Effect;
struct EffectParams;
}  // namespace pelm::doc

namespace pelm::engine {

class Log;

// One shadow or glow's parameters as the engine draws them.
struct Inner {
  // Straight red, green, blue in 0..1; alpha = the colour's alpha × the opacity (0..1).
  std::array<float, 4> color{};
  std::array<double, 2> offset{};  // world units; 0 for glows
  double sigma = 0;                // Gaussian standard deviation: half the blur
  double spread = 0;               // world units, may be negative
  uint8_t blend = 0;               // blend mode index: 0 normal, 1 multiply, 2 screen, …

  friend bool operator==(const Inner&, const Inner&) = default;
};

// One outer effect of an element.
struct Outer {
  std::array<float, 4> color{};
  std::array<double, 2> offset{};
  double sigma = 0;
  double spread = 0;
  double opacity = 1;  // the effect's opacity clamped to 0..1
  uint32_t blend = 0;
  bool glow = false;  // an outer glow; otherwise a drop shadow

  friend bool operator==(const Outer&, const Outer&) = default;
};

struct LookFx {
  std::vector<Outer> outer;    // in the element's order
  std::optional<double> blur;  // the layer blur's sigma, world units

  friend bool operator==(const LookFx&, const LookFx&) = default;
};

// The record of one shadow (glow false) or glow. Unset colours are opaque black for a shadow
// and opaque white for a glow; an unresolved colour token warns and draws magenta.
Inner params(const doc::EffectParams& p, bool glow, Log& log);

// The outer effects and layer blur of an effect list (effects switched off are skipped); none
// when there is neither.
std::optional<LookFx> look_fx(std::span<const doc::Effect> effects, Log& log);

// FNV-1a over the seed, each colour component × 1e9 rounded to an integer (halves away from
// zero, saturated to i64), the kind byte and the bit patterns of a, b, c and d.
uint64_t family(uint64_t seed, const std::array<double, 4>& color, uint8_t kind, double a,
                double b, double c, double d);

}  // namespace pelm::engine
