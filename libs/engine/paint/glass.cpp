/*
 * Reads glass arguments into a `Glass`, bounds how far the pane shifts its backdrop, and packs the
 * result into a GPU instance. `parse` hands the arguments one by one to `read_argument`, which
 * sends each to the tint, angle or number reader; a value that fails to parse as a number leaves
 * its field alone. `reach` runs the rim model on the CPU with the constants shared with the
 * shader, so a change to the formulas must be made on both sides. `write_instance` takes the bevel
 * and thickness already reduced by `effective_rim`.
 */
#include "engine/paint/glass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "doc/bl/call.h"
#include "doc/bl/lex.h"
#include "doc/bl/paint.h"
#include "doc/model/paint.h"
#include "engine/internal/narrow.h"
#include "engine/internal/trim.h"
#include "engine/log/log.h"
#include "engine/paint/half.h"

namespace pelm::engine {

namespace {

using internal::trim;

// Links an argument name to the member it sets and the range it is clamped to.
struct Field {
  std::string_view name;
  double Glass::*field;
  double min, max;
};

// Aliases such as "frost" and "blur" point at the same member, so whichever comes later in the
// arguments wins. Their ranges should be kept equal.
constexpr Field FIELDS[] = {
    {"frost", &Glass::frost, 0, 256},          {"blur", &Glass::frost, 0, 256},
    {"thickness", &Glass::thickness, 0, 64},   {"bevel", &Glass::bevel, 0, 120},
    {"ior", &Glass::ior, 1, 3},                {"chroma", &Glass::chroma, 0, 3},
    {"glow", &Glass::glow, 0, 1},              {"edge", &Glass::edge, 0, 1},
    {"sat", &Glass::saturation, 0, 2},         {"saturation", &Glass::saturation, 0, 2},
    {"gather", &Glass::gather, 0, 1},          {"gathering", &Glass::gather, 0, 1},
    {"mag", &Glass::magnification, 0, 2},      {"magnification", &Glass::magnification, 0, 2},
};

// A bare number counts as degrees: "90" and "90deg" give π/2, "2rad" gives 2. The number is
// trimmed again once the unit is off, which allows "90 deg". There is no range limit.
void read_angle(Glass& g, std::string_view inner, Log& log) {
  const std::string_view t = trim(inner);
  std::string_view num = t;
  bool radians = false;
  if (num.ends_with("rad")) {
    num.remove_suffix(3), radians = true;
  } else if (num.ends_with("deg")) {
    num.remove_suffix(3);
  }
  const std::optional<double> v = doc::bl::parse_num(trim(num));
  if (v && std::isfinite(*v)) {
    g.angle = radians ? *v : *v * std::numbers::pi / 180.0;
    return;
  }
  log.warn("glass angle(" + cut_value(t) + ") is not an angle: default used");
}

// `name` is the spelling the document used, so a warning about "blur" says blur, not frost. An
// out-of-range value warns and is still stored, clamped: ior(5) stores 3.
void read_number(Glass& g, const Field& f, std::string_view name, std::string_view inner, Log& log) {
  const std::string_view t = trim(inner);
  const std::optional<double> v = doc::bl::parse_num(t);
  if (!v || !std::isfinite(*v)) {
    log.warn("glass " + std::string(name) + "(" + cut_value(t) + ") is not a number: default used");
    return;
  }
  if (*v < f.min || *v > f.max)
    log.warn("glass " + std::string(name) + "(" + cut_value(t) + ") out of range " +
             doc::bl::fmt_num(f.min) + ".." + doc::bl::fmt_num(f.max) + ": clamped");
  g.*f.field = std::clamp(*v, f.min, f.max);
}

void read_tint(Glass& g, std::string_view text, Log& log) {
  if (const std::optional<std::array<float, 4>> t = tint_of(text, log)) {
    g.tint = *t;
    return;
  }
  log.warn("glass tint(...) that does not parse: clear");
}

void read_argument(Glass& g, std::string_view arg, Log& log) {
  const std::optional<doc::bl::ParenCall> call = doc::bl::paren_call(arg);
  // An argument that is not a named call can only be a bare colour, so it is tried as a tint
  // before being reported as unknown.
  if (!call || !doc::bl::is_ident(call->head)) {
    if (const std::optional<std::array<float, 4>> t = tint_of(arg, log)) {
      g.tint = *t;
      return;
    }
    log.warn("glass argument " + doc::bl::quote(cut_value(arg)) + " is not known: ignored");
    return;
  }
  const std::string_view name = call->head;
  if (name == "tint" || name == "solid") return read_tint(g, call->inner, log);
  // Passes the whole argument, not its inner text, because the "tok" call is itself the colour
  // that `tint_of` has to parse.
  if (name == "tok") return read_tint(g, arg, log);
  if (name == "angle") return read_angle(g, call->inner, log);
  for (const Field& f : FIELDS)
    if (f.name == name) return read_number(g, f, name, call->inner, log);
  // The head passed is_ident, so it holds only ASCII letters, digits, "_" and "-".
  log.warn("glass parameter " + cut_value(name) + "(...) is not known: ignored");
}

// Rises from 0 at e0 to 1 at e1 and stays flat outside; a quarter of the way it gives 0.15625. The
// edges must differ, or the division fails.
double smoothstep(double e0, double e1, double x) {
  const double q = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return q * q * (3 - 2 * q);
}

}  // namespace

Glass Glass::parse(std::span<const doc::RawArg> args, Log& log) {
  Glass g;
  for (const doc::RawArg& a : args) {
    const std::string_view arg = trim(a.text);
    if (!arg.empty()) read_argument(g, arg, log);
  }
  return g;
}

// Wraps the text in a "solid(...)" call to reuse the paint parser, so a tint accepts what a solid
// paint does, opacity included.
std::optional<std::array<float, 4>> tint_of(std::string_view text, Log& log) {
  std::string call = "solid(";
  call += text;
  call += ')';
  // `s` and `h` point into this paint, so it has to stay alive until the colour is copied.
  const doc::Paint p = doc::bl::parse_paint(call);
  const auto* s = p.get_if<doc::Paint::Solid>();
  if (!s) return std::nullopt;
  doc::Color c;
  if (const auto* h = s->color.get_if<doc::ColorSpec::Hex>()) {
    c = h->color;
  } else if (const auto& t = *s->color.get_if<doc::ColorSpec::Token>(); t.fallback) {
    c = *t.fallback;
  } else {
    log.warn("unresolved glass tint token: clear");
    // Returns a clear colour instead of none, so that the caller sees a parsed tint and does not
    // add a second warning.
    return std::array<float, 4>{0, 0, 0, 0};
  }
  const double o = s->opacity && std::isfinite(s->opacity->value) ? std::clamp(s->opacity->value, 0.0, 1.0) : 1.0;
  return std::array<float, 4>{static_cast<float>(c.r / 255.0), static_cast<float>(c.g / 255.0),
                              static_cast<float>(c.b / 255.0), static_cast<float>(c.a / 255.0 * o)};
}

// Shrinks bevel and thickness by one factor when the box is too small for the bevel, which keeps
// their ratio and so the slope of the rim. Bevel 60 and thickness 64 at s = 30 give 30 and 32.
std::array<double, 2> effective_rim(const Glass& g, double s) {
  s = std::isfinite(s) ? std::max(s, 0.0) : 0.0;
  // The negated comparison also catches a NaN bevel.
  if (s <= 0 || !(g.bevel > 0)) return {0, 0};
  const double k = std::min(s / g.bevel, 1.0);
  return {g.bevel * k, g.thickness * k};
}

double Glass::reach(double s) const {
  // Without a rim this is the whole result: a frost of 10 gives 42.
  const double base = 4 * frost + 2;
  const auto [b, te] = effective_rim(*this, s);
  if (!(b > 0) || !(te > 0)) return base;
  const double p = std::pow(std::max(chroma, 0.0), GLASS_DISPERSION_POW);
  std::array<double, 3> strength{};
  // Each colour channel bends by its own amount. With ior 3 and chroma 0.8, p is about 0.757, so
  // the first channel uses about 2.886. The floor of 1 keeps the base of the power from going
  // negative.
  for (size_t c = 0; c < 3; ++c) {
    const double ior_c = std::max(ior + GLASS_DISPERSION[c] * p, 1.0);
    strength[c] = GLASS_CD * std::pow(std::max(ior_c - 1, 0.0), GLASS_Q);
  }
  double m = 0;
  for (int i = 0; i <= 192; ++i) {
    const double f = i / 192.0;
    // Squaring f packs the samples towards the outer edge, where the rim is steepest: half of the
    // steps fall in the first quarter of the bevel.
    const double d = b * f * f;
    const double t = std::min(d / b, 1.0);
    const double height = 1 - std::pow(1 - t, GLASS_N);
    // The derivative of the height profile above, scaled by thickness over bevel.
    const double slope = (te / b) * GLASS_N * std::pow(1 - t, GLASS_N - 1);
    const double fade = smoothstep(0, GLASS_FADE, d);
    const double w = 1 - smoothstep(GLASS_TA, GLASS_TB, t);
    const double pull = GLASS_PULL * b * (1 - smoothstep(GLASS_PULL_T0, GLASS_PULL_T1, t));
    for (size_t c = 0; c < 3; ++c) {
      const double x = strength[c] * slope;
      // Nearly equal to x while x is small, and levels off at `GLASS_XS` for steep slopes, so the
      // bend stays bounded.
      const double bend = x / std::sqrt(1 + (x / GLASS_XS) * (x / GLASS_XS));
      double sc = d + magnification * te * (GLASS_K0 + GLASS_K1 * height) * bend * fade;
      // `sc` is the position sampled for depth d. Gather first folds it back near the edge, then
      // pulls it outwards; with gather 0 it stays unchanged.
      sc = sc * (1 - 2 * gather * GLASS_FOLD * w) - gather * pull;
      m = std::max(m, std::fabs(sc - d));
    }
    const double rise = 1 - std::exp(-d / (GLASS_RC * te));
    // Follows the slope while it is small and levels off at `GLASS_RS`. The offset built from it
    // competes for the same maximum as the refracted one.
    const double sat = slope / std::pow(1 + std::pow(slope / GLASS_RS, GLASS_RP), 1 / GLASS_RP);
    m = std::max(m, std::fabs(GLASS_RA * te * rise * sat));
  }
  // The extra 5% covers a peak that lies between two samples.
  return 1.05 * m + 2 + base;
}

// R goes into the lowest byte and A into the highest: opaque red at half alpha packs to
// 0x800000FF, as 127.5 rounds to 128.
uint32_t pack_tint(const std::array<float, 4>& tint) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    float c = tint[static_cast<size_t>(i)];
    if (i < 3) c = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    // Clamping does not remove NaN, and converting NaN to an integer is undefined, so it becomes 0
    // first.
    const float v = std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);
    const auto byte = static_cast<uint32_t>(std::round(v * 255.0f));
    out |= byte << (8 * i);
  }
  return out;
}

void write_instance(InstancePaint& rec, const Glass& g, uint32_t blend, double b, double te) {
  using internal::to_f32;
  rec.inner = {to_f32(b), to_f32(te), to_f32(g.magnification), to_f32(g.gather)};
  // Frost takes the lowest bit and the blend mode the bits above it: frost with blend 3 gives 7,
  // stored as a float's value, not its bits.
  const double flags = (g.frost > 0 ? 1.0 : 0.0) + 2.0 * blend;
  // A pane without thickness gets the neutral saturation 1, whatever the document asked for.
  rec.inner_radii = {to_f32(g.ior), to_f32(g.chroma), g.thickness > 0 ? to_f32(g.saturation) : 1.0f,
                     to_f32(flags)};
  // Negative input gives 0, and 65504 is the largest finite half float, so the result cannot turn
  // into infinity.
  const auto light = [](double v, double k) {
    const double x = k * std::pow(std::max(v, 0.0), 0.87);
    return to_half(to_f32(std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 65504.0)));
  };
  // Glow and edge share one word as two half floats, glow in the low 16 bits and edge in the high
  // ones.
  rec.paint = {PAINT_GLASS, pack_tint(g.tint),
               uint32_t{light(g.glow, 0.352)} | (uint32_t{light(g.edge, 0.186)} << 16),
               std::bit_cast<uint32_t>(to_f32(g.angle))};
}

}  // namespace pelm::engine
