/*
 * Turns a document paint into an engine fill, and fills into the words and records the GPU reads.
 * fill_of picks the route by paint kind: solids become one colour, stop gradients take their stops
 * and geometry from the CPU renderer, and shader fills are parsed and kept with their size. Each
 * Gradient carries a content key, and Gradients uses that key with the opacity to store equal
 * fills once in its shared word buffer. Paints that cannot be drawn come back as NotAFill, which
 * paint() turns into a warning, or as Nothing, which stays silent.
 */
#include "engine/paint/gradients.h"

#include <bit>
#include <cmath>
#include <numbers>

#include "doc/model/paint.h"
#include "engine/internal/le_hash.h"
#include "engine/internal/narrow.h"
#include "engine/log/log.h"
#include "engine/paint/color.h"
#include "engine/paint/filters.h"
#include "engine/paint/shaders.h"

namespace pelm::engine {

namespace {

using P = doc::Paint;

// The placement features a gradient paint has that are drawn without (the CPU renderer's fills
// write the same sentences).
void warn_placement(const doc::Paint& paint, Log& log) {
  if (const auto* g = paint.get_if<P::Linear>()) {
    if (g->shear) log.warn("linear gradient w(...) shear is ignored");
    if (g->pos) log.warn("positional linear(x0,y0,x1,y1,...) not rendered yet: drawn at its angle");
  } else if (const auto* g = paint.get_if<P::Radial>()) {
    if (g->shear) log.warn("radial gradient w(...) shear is ignored");
  } else if (const auto* g = paint.get_if<P::Angular>()) {
    if (g->pos || g->shear) log.warn("angular gradient placement not rendered yet: drawn centered");
  } else if (const auto* g = paint.get_if<P::Diamond>()) {
    if (g->shear) log.warn("diamond gradient w(...) shear is ignored");
  }
}

// The pointer borrows from the paint and is valid only as long as it. Null means the paint has no
// stop list, which sends fill_of on to the shader case.
const std::vector<doc::Stop>* stops_of(const doc::Paint& paint) {
  if (const auto* g = paint.get_if<P::Linear>()) return &g->stops;
  if (const auto* g = paint.get_if<P::Radial>()) return &g->stops;
  if (const auto* g = paint.get_if<P::Angular>()) return &g->stops;
  if (const auto* g = paint.get_if<P::Diamond>()) return &g->stops;
  return nullptr;
}

// The gradient's kind and geometry from the CPU renderer's map, and its key.
void place(Gradient& g, const soft::GradientMap& map) {
  // The stops are hashed at the end, so g.stops must be filled before this call.
  internal::Fnv h;
  if (const auto* l = std::get_if<soft::GradientMap::Linear>(&map.kind)) {
    g.kind = GRADIENT_LINEAR;
    g.geometry = {l->inv_len2, l->x, l->y, l->dx, l->dy, 0};
    // The leading number tags the kind (0 linear, 1 radial, 2 angular, 3 diamond), so two kinds
    // with the same coordinates still hash different input.
    for (double v : {0.0, l->x, l->y, l->dx, l->dy, l->inv_len2}) h.f64(v);
  } else if (const auto* r = std::get_if<soft::GradientMap::Radial>(&map.kind)) {
    g.kind = GRADIENT_RADIAL;
    // The map has no shear, so b and c are zero; stored negative as the record keeps them.
    g.geometry = {r->a, -0.0, -0.0, r->d, r->ox, r->oy};
    h.f64(1.0);
    for (double v : g.geometry) h.f64(v);
  } else if (const auto* a = std::get_if<soft::GradientMap::Angular>(&map.kind)) {
    g.kind = GRADIENT_ANGULAR;
    g.geometry = {a->cx, a->cy, 0, 0, 0, 0};
    for (double v : {2.0, a->cx, a->cy}) h.f64(v);
  } else {
    const auto& d = std::get<soft::GradientMap::Diamond>(map.kind);
    g.kind = GRADIENT_DIAMOND;
    g.geometry = {d.cx, d.cy, d.ex, d.ey, 0, 0};
    for (double v : {3.0, d.cx, d.cy, d.ex, d.ey}) h.f64(v);
  }
  for (const NormStop& s : g.stops)
    for (double v : {s.pos, s.r, s.g, s.b, s.a}) h.f64(v);
  // Opacity is left out of the key on purpose of sharing: Gradients::Key carries it beside this
  // value.
  g.key = h.value;
}

FillOf gradient_fill(const doc::Paint& paint, const std::vector<doc::Stop>& stops, Log& log,
                     double w, double h) {
  warn_placement(paint, log);
  auto g = std::make_shared<Gradient>();
  // Stops are resolved before the check for an empty result, so token warnings appear even when
  // the box gives no map.
  g->stops = normalize_stops(stops, log);
  const std::optional<soft::GradientMap> map = soft::gradient_map(paint, w, h);
  // Nothing and not NotAFill, so paint() does not report a missing feature.
  if (!map || g->stops.empty()) return {FillStatus::Nothing, std::nullopt};
  place(*g, *map);
  return {FillStatus::Drawn, Fill{Fill::Gradient{std::move(g), 1.0f}}};
}

FillOf shader_fill(const doc::ShaderPaint& sp, Log& log, double w, double h) {
  // A default FillOf has the status NotAFill, which lets paint() choose the warning by kind.
  if (!is_shader(sp.head)) return {};
  std::optional<Shader> s = Shader::parse(sp, log);
  if (!s) return {};
  if (std::ranges::none_of(s->colors, [](const std::array<float, 4>& c) { return c[3] > 0; }))
    return {FillStatus::Nothing, std::nullopt};
  auto g = std::make_shared<Gradient>();
  // The key covers the words at opacity 1, since Gradients::get adds the real opacity itself. They
  // are built before s is moved from below.
  internal::Fnv k{SHADER_KEY_SEED};
  for (uint32_t word : s->gpu_words(w, h, 1.0f)) k.u32(word);
  g->key = k.value;
  // kind keeps its default of 0, the same as GRADIENT_LINEAR, so code that reads a Gradient has to
  // test shader first.
  g->shader = ShaderFill{std::make_shared<const Shader>(std::move(*s)), w, h};
  return {FillStatus::Drawn, Fill{Fill::Gradient{std::move(g), 1.0f}}};
}

}  // namespace

double Gradient::t_at(double x, double y) const {
  const auto& q = geometry;
  switch (kind) {
    case GRADIENT_LINEAR:
      // A line of no length has a stored inverse of 0; t = 1 then paints the last colour
      // everywhere.
      if (q[0] == 0) return 1.0;
      // Projects the point on the line. With start (0, 5), direction (10, 0) and inverse 0.01, x =
      // 5 gives 5 × 10 × 0.01 = 0.5.
      return ((x - q[1]) * q[3] + (y - q[2]) * q[4]) * q[0];
    case GRADIENT_RADIAL: {
      // The affine map takes the ellipse to the unit circle. For radii 100 and 50 about (100, 50),
      // the point (200, 50) gives u = 1, v = 0 and so t = 1.
      const double u = q[0] * x + q[2] * y + q[4], v = q[1] * x + q[3] * y + q[5];
      return std::sqrt(u * u + v * v);
    }
    case GRADIENT_ANGULAR: {
      // The swapped arguments put 0 straight up and run clockwise with y down: right is 0.25, and
      // left comes out as -0.25 and wraps to 0.75.
      const double t = std::atan2(x - q[0], q[1] - y) / (2 * std::numbers::pi);
      return t < 0 ? t + 1 : t;
    }
    default: return std::fabs(x - q[0]) * (1 / q[2]) + std::fabs(y - q[1]) * (1 / q[3]);
  }
}

std::vector<NormStop> normalize_stops(std::span<const doc::Stop> stops, Log& log) {
  std::vector<soft::StopIn> in;
  in.reserve(stops.size());
  for (const doc::Stop& s : stops) {
    const doc::Color c = resolve_color(s.color, log);
    in.push_back({s.pos, c, unit_opacity(s.opacity ? &s.opacity->value : nullptr)});
  }
  return soft::normalize_stops(in);
}

std::vector<uint32_t> lut(std::span<const NormStop> stops, double opacity) {
  const soft::GradientLut table = soft::gradient_lut(stops, opacity);
  std::vector<uint32_t> out(LUT_WORDS);
  for (size_t i = 0; i < LUT_WORDS; ++i) {
    const auto& e = table[i];
    // Each byte is widened before its shift, so the alpha byte cannot run into a sign bit.
    out[i] = uint32_t{e[0]} | uint32_t{e[1]} << 8 | uint32_t{e[2]} << 16 | uint32_t{e[3]} << 24;
  }
  return out;
}

FillOf fill_of(const doc::Paint& paint, Log& log, double w, double h) {
  if (const auto* s = paint.get_if<P::Solid>()) {
    const doc::Color c = resolve_color(s->color, log);
    const double op = unit_opacity(s->opacity ? &s->opacity->value : nullptr);
    // Written as a negated test so that NaN would also count as nothing to draw.
    if (!(c.a / 255.0 * op > 0)) return {FillStatus::Nothing, std::nullopt};
    return {FillStatus::Drawn, Fill{Fill::Solid{straight(c, op)}}};
  }
  if (const std::vector<doc::Stop>* stops = stops_of(paint)) return gradient_fill(paint, *stops, log, w, h);
  if (const auto* sh = paint.get_if<P::Shader>()) return shader_fill(sh->shader, log, w, h);
  return {};
}

std::optional<Fill> paint(const doc::Paint& p, double w, double h, Log& log) {
  FillOf f = fill_of(p, log, w, h);
  // Covers both Drawn and Nothing; for Nothing the returned fill is empty and no warning is
  // logged.
  if (f.status != FillStatus::NotAFill) return std::move(f.fill);
  if (p.is<P::Glass>()) {
    log.warn("glass in per-side strokes is not drawn: skipped");
  } else if (const auto* sh = p.get_if<P::Shader>(); sh && is_filter(sh->shader.head)) {
    log.warn("image filters in per-side strokes are not drawn: skipped");
  } else {
    // Stays in use only for a paint kind that none of the tests below names.
    const char* what = "this";
    if (p.is<P::Image>()) what = "image stroke";
    else if (p.is<P::BackgroundBlur>()) what = "background blur";
    else if (p.is<P::InnerShadow>() || p.is<P::InnerGlow>()) what = "inner shadow / inner glow";
    else if (p.is<P::Motion>()) what = "motion";
    else if (p.is<P::Shader>() || p.is<P::Other>()) what = "shader / filter";
    log.warn(std::string(what) + " paints are not rendered yet: skipped");
  }
  return std::nullopt;
}

GpuGradient gpu_record(const Gradient& g, uint32_t offset) {
  using internal::to_f32;
  const auto& q = g.geometry;
  GpuGradient r;
  r.info = {static_cast<uint32_t>(g.kind), offset, 0, 0};
  switch (g.kind) {
    case GRADIENT_LINEAR:
      r.p0 = {to_f32(q[1]), to_f32(q[2]), to_f32(q[3]), to_f32(q[4])};
      // The inverse comes first in geometry but goes to p1 here, after the start point and
      // direction.
      r.p1 = {to_f32(q[0]), 0, 0, 0};
      break;
    case GRADIENT_RADIAL:
      r.p0 = {to_f32(q[0]), to_f32(q[1]), to_f32(q[2]), to_f32(q[3])};
      r.p1 = {to_f32(q[4]), to_f32(q[5]), 0, 0};
      break;
    case GRADIENT_ANGULAR: r.p0 = {to_f32(q[0]), to_f32(q[1]), 0, 0}; break;
    // The radii are stored inverted, as t_at applies them: 100 and 50 become 0.01 and 0.02.
    default: r.p0 = {to_f32(q[0]), to_f32(q[1]), to_f32(1 / q[2]), to_f32(1 / q[3])}; break;
  }
  return r;
}

size_t Gradients::KeyHash::operator()(const Key& k) const {
  // Multiplying by an odd constant mixes mainly into the high bits; the rotation then brings those
  // down to where a table index is usually taken.
  const uint64_t h = (k.key ^ (uint64_t{k.opacity} * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
  return static_cast<size_t>(std::rotl(h, 32));
}

// Capped at 32 bits because word offsets are stored as uint32_t.
Gradients::Gradients(size_t word_limit) : limit_(std::min<size_t>(word_limit, 0xFFFFFFFFu)) {}

std::optional<uint32_t> Gradients::get(const Gradient& g, float opacity, Log& log) {
  // Set ahead of the lookup and the limit check, so a moving shader marks the build as animated
  // even if its words do not fit.
  if (g.shader && g.shader->shader->speed != 0) animated_ = true;
  // Opacity is compared by its bits, so only identical floats share a table.
  const Key key{g.key, std::bit_cast<uint32_t>(opacity)};
  if (auto it = memo_.find(key); it != memo_.end()) return it->second;
  const std::vector<uint32_t> w = g.shader ? g.shader->shader->gpu_words(g.shader->w, g.shader->h, opacity)
                                           : lut(g.stops, opacity);
  // Tested before anything is appended, so a refused fill leaves no partial words. It is not
  // memoised either, and a smaller one may still fit later.
  if (words_.size() + w.size() > limit_) {
    if (!warned_) log.warn("gradient fills exceed the GPU table limit: some are not drawn");
    warned_ = true;
    return std::nullopt;
  }
  // Both positions are read before the appends below, which would move them.
  const auto offset = static_cast<uint32_t>(words_.size());
  const auto index = static_cast<uint32_t>(gpu_.size());
  words_.insert(words_.end(), w.begin(), w.end());
  if (g.shader) {
    gpu_.push_back({{SHADER_KIND, offset, 0, 0}, {}, {}});
  } else {
    gpu_.push_back(gpu_record(g, offset));
  }
  memo_.try_emplace(key, index);
  return index;
}

std::optional<uint32_t> Gradients::params(std::span<const uint32_t> words) {
  // Shares the buffer and the limit with get, but neither memoises nor warns: equal words are
  // stored again, and the caller handles the empty result.
  if (words_.size() + words.size() > limit_) return std::nullopt;
  const auto offset = static_cast<uint32_t>(words_.size());
  words_.insert(words_.end(), words.begin(), words.end());
  return offset;
}

}  // namespace pelm::engine
