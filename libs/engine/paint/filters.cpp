/*
 * Turns a shader paint whose head names a filter into a flat list of floats, and that list into
 * 32-bit words for the GPU. `Filter::parse` finds the kind from the head, then `read_kind` pulls
 * that kind's parameters through a `Reader`, which appends them to `params` as it goes. The order
 * of the reader calls is therefore the layout of the words, and moving one shifts those after it.
 * `finish` runs last, once the parameters in use have been asked for.
 */
#include "engine/paint/filters.h"

#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>

#include "doc/model/paint.h"
#include "engine/internal/narrow.h"
#include "engine/paint/args.h"

namespace pelm::engine {

namespace {

// Must grow if a longer head is added, or `filter_kind` would reject that head before comparing
// it.
constexpr size_t LONGEST_HEAD = 11;  // "coloradjust"

// Reads parameters in table order into a filter.
struct Reader {
  Filter& f;
  Args& a;
  Log& log;
  size_t color_index = 0;

  // Appends the value as a 32-bit float but returns the double, so that a reach is computed from
  // the unrounded number.
  double num(std::initializer_list<std::string_view> n, double def, double lo, double hi) {
    const double v = a.num(n, def, lo, hi, log);
    f.params.push_back(internal::to_f32(v));
    return v;
  }
  // Clamping happens before rounding, so whole-number bounds still hold afterwards: levels(3.5)
  // gives 4 and levels(300) gives 256.
  double rounded(std::initializer_list<std::string_view> n, double def, double lo, double hi) {
    const double v = std::round(a.num(n, def, lo, hi, log));
    f.params.push_back(internal::to_f32(v));
    return v;
  }
  uint32_t opt(std::initializer_list<std::string_view> n, std::initializer_list<std::string_view> c,
               uint32_t def) {
    const uint32_t v = a.opt(n, c, def, log);
    f.params.push_back(static_cast<float>(v));
    return v;
  }
  // Takes the next colour stop in call order, with `hex` as an opaque 0xRRGGBB default. With one
  // stop given, the first call uses it and later calls use their defaults.
  void color(uint32_t hex) {
    const std::array<float, 4> def{static_cast<float>(((hex >> 16) & 0xFF) / 255.0),
                                   static_cast<float>(((hex >> 8) & 0xFF) / 255.0),
                                   static_cast<float>((hex & 0xFF) / 255.0), 1.0f};
    for (float v : a.color(color_index++, def, log)) f.params.push_back(v);
  }
};

void coloradjust(Reader& r) {
  r.num({"exposure"}, 0, -5, 5);
  r.num({"contrast"}, 0, -1, 4);
  r.num({"saturation"}, 0, -1, 4);
  r.num({"temperature"}, 0, -2, 2);
  r.num({"hue"}, 0, -360, 360);
  r.num({"vibrance"}, 0, -1, 2);
  r.num({"whites"}, 0, -1, 1);
  r.num({"blacks"}, 0, -1, 1);
  r.num({"vignette"}, 0, 0, 1);
}

// Appends 28 floats: six colours of four each, then dot size, angle, shape and mode.
void halftone(Reader& r) {
  for (uint32_t hex : {0xF2F1E8u, 0x2B2B2Bu, 0x1ABAEDu, 0xE8558Au, 0xF5D623u, 0x2A2725u}) r.color(hex);
  const double dot = r.num({"dotSize", "size"}, 8, 0.25, 4096);
  // Read straight from `Args`, because `num` would append the degrees; the list gets radians, so
  // 45 becomes π/4.
  const double angle = r.a.num({"angle"}, 45, -3600, 3600, r.log);
  r.f.params.push_back(internal::to_f32(angle * std::numbers::pi / 180.0));
  r.opt({"shape"}, {"circle", "diamond", "line"}, 0);
  r.opt({"mode"}, {"standard", "cmyk"}, 0);
  // The default dot of 8 gives 8 × √2 + 2, about 13.3.
  r.f.reach = dot * std::numbers::sqrt2 + 2;
}

void pixelate(Reader& r) {
  const double cell = r.num({"cellSize", "size"}, 12, 0.25, 4096);
  const uint32_t shape = r.opt({"shape"}, {"square", "hexagonal", "diamond", "circle", "triangle"}, 0);
  r.f.reach = 2 * cell + 2;
  // These are positions in the choice list above, diamond and circle, so reordering that list
  // would break this test.
  r.f.gaps = shape == 2 || shape == 3;
}

void read_kind(Reader& r) {
  switch (r.f.kind) {
    case FILTER_COLORADJUST: coloradjust(r); break;
    case FILTER_NOISEGRAIN:
      r.num({"amount"}, 0.3, 0, 1);
      r.num({"size"}, 1.5, 0.25, 4096);
      r.opt({"monochrome", "mono"}, {"color", "mono"}, 1);
      break;
    case FILTER_HALFTONE: halftone(r); break;
    case FILTER_PIXELATE: pixelate(r); break;
    case FILTER_DUOTONE:
      r.color(0x1A1A2E);
      r.color(0xE94560);
      r.num({"contrast"}, 0, -100, 100);
      r.num({"brightness"}, 0, -100, 100);
      r.num({"saturation"}, 0, -100, 100);
      break;
    case FILTER_POSTERIZE:
      r.rounded({"levels"}, 4, 2, 256);
      r.opt({"mode"}, {"rgb", "luminosity", "hsl"}, 0);
      break;
    // `parse` passes only kinds 0 to 6, so what arrives here is dither.
    default:
      r.color(0x1A1A2E);
      r.color(0xE8E8E8);
      r.rounded({"levels"}, 4, 2, 256);
      r.opt({"pattern"}, {"bayer", "noise", "blueNoise"}, 0);
      r.num({"pixelSize", "size"}, 1, 0.25, 4096);
      break;
  }
}

}  // namespace

std::optional<uint32_t> filter_kind(std::string_view head) {
  // Spares the lower-case copy for heads too long to match.
  if (head.size() > LONGEST_HEAD) return std::nullopt;
  const std::string h = ascii_lower(head);
  // The index found is returned as the kind, so the order must follow the `FILTER_` constants:
  // "pixelate" is at 3, `FILTER_PIXELATE`.
  constexpr std::array<std::string_view, 7> HEADS{"coloradjust", "noisegrain", "halftone", "pixelate",
                                                  "duotone",     "posterize",  "dither"};
  for (uint32_t i = 0; i < HEADS.size(); ++i)
    if (h == HEADS[i]) return i;
  return std::nullopt;
}

bool is_filter(std::string_view head) {
  return filter_kind(head).has_value();
}

std::optional<Filter> Filter::parse(const doc::ShaderPaint& paint, Log& log) {
  Args a(ascii_lower(paint.head), paint);
  Filter f;
  // Read first, so that a bad opacity is reported whatever the head.
  f.opacity = a.num({"opacity"}, 1, 0, 1, log);
  const std::optional<uint32_t> kind = filter_kind(paint.head);
  // Leaves before `finish`, so a head that is not a filter gets no reports of unknown parameters
  // or flags.
  if (!kind) return std::nullopt;
  f.kind = *kind;
  Reader r{f, a, log};
  read_kind(r);
  a.finish({}, log);
  return f;
}

// Four header words come first, so `params[i]` lands in word 4 + i. The kind goes in as an
// integer, the rest as the bit patterns of floats.
std::vector<uint32_t> Filter::gpu_words(double w, double h) const {
  std::vector<uint32_t> out;
  out.reserve(4 + params.size());
  out.push_back(kind);
  out.push_back(std::bit_cast<uint32_t>(internal::to_f32(opacity)));
  out.push_back(std::bit_cast<uint32_t>(internal::to_f32(w)));
  out.push_back(std::bit_cast<uint32_t>(internal::to_f32(h)));
  for (float p : params) out.push_back(std::bit_cast<uint32_t>(p));
  return out;
}

}  // namespace pelm::engine
