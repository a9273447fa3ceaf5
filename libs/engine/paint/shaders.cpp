/*
 * Turns a document shader paint into a Shader and a Shader into a flat list of 32-bit words.
 * Shader::parse picks the kind from the head, then reads the common numbers, the colours and the
 * kind's own parameters through one Args reader, which is finished only after those reads.
 * gpu_words writes the header, colours and parameters in stored order and appends the blob
 * records. Those records depend on the blob index alone, so a Shader stores only what decides
 * their number, and blob_count works that out for both the layout and its callers.
 */
#include "engine/paint/shaders.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>

#include "doc/model/paint.h"
#include "engine/internal/narrow.h"
#include "engine/log/log.h"
#include "engine/paint/args.h"

namespace pelm::engine {

namespace {

using Rgba = std::array<float, 4>;

// Divides in double and narrows once, with alpha fixed at 1: 0xF97316 gives a red of 249 / 255,
// about 0.976.
constexpr Rgba rgb(uint32_t hex) {
  return {static_cast<float>(((hex >> 16) & 0xFF) / 255.0), static_cast<float>(((hex >> 8) & 0xFF) / 255.0),
          static_cast<float>((hex & 0xFF) / 255.0), 1.0f};
}

// Rest position and radius of the first fifteen blobs.
constexpr std::array<std::array<float, 3>, 15> BLOB_TABLE{{
    {0.4993f, 0.6506f, 0.1217f}, {0.6498f, 0.2693f, 0.1508f}, {0.6331f, 0.7536f, 0.2687f},
    {0.5252f, 0.3598f, 0.2696f}, {0.5037f, 0.5466f, 0.2073f}, {0.3069f, 0.6998f, 0.1335f},
    {0.2916f, 0.3448f, 0.1463f}, {0.6767f, 0.1526f, 0.3166f}, {0.1648f, 0.5150f, 0.2290f},
    {0.0951f, 0.7219f, 0.2945f}, {0.2551f, 0.6461f, 0.2388f}, {0.6623f, 0.4890f, 0.2075f},
    {0.8341f, 0.4066f, 0.1446f}, {0.6162f, 0.8880f, 0.3052f}, {0.4488f, 0.2216f, 0.0158f},
}};

// Blobs of the metaballs shape of kinds 1-3.
constexpr size_t SHAPE_BLOBS = 11;

// The default for colour i is defaults[i], or the last entry when i runs past the list, so the
// list must not be empty.
struct KindColors {
  size_t count;  // 0: the paint's stop count clamped to 2..8
  std::vector<Rgba> defaults;
};

KindColors colors_of(uint32_t kind) {
  switch (kind) {
    case SHADER_METABALLS: return {0, {rgb(0x18181B), rgb(0xF97316), rgb(0x8B5CF6), rgb(0x06B6D4)}};
    case SHADER_METAL: return {2, {rgb(0xAAAAAC), rgb(0xFFFFFF)}};
    case SHADER_IRID: return {3, {rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0xC4B5FD)}};
    case SHADER_STEEL: return {2, {rgb(0xB0B0B4), rgb(0xFFFFFF)}};
    default: return {2, {rgb(0x000000), rgb(0x00B3FF)}};
  }
}

// The order of the pushes is the order of the words the GPU reads, so moving or inserting a
// parameter shifts those after it. blob_count also relies on the metaballs count being first.
void read_kind_params(Shader& s, Args& a, Log& log) {
  auto num = [&](std::initializer_list<std::string_view> n, double def, double lo = 0, double hi = 1) {
    s.params.push_back(internal::to_f32(a.num(n, def, lo, hi, log)));
  };
  switch (s.kind) {
    case SHADER_METABALLS:
      num({"count"}, 10, 1, 64);
      num({"size"}, 0.3, 0, 4);
      break;
    case SHADER_METAL:
      num({"softness"}, 0.1);
      num({"repetition"}, 2, 0, 50);
      num({"shiftRed"}, 0.3);
      num({"shiftBlue"}, 0.3);
      num({"contour"}, 0.4);
      num({"distortion"}, 0.1);
      num({"angle"}, 70, -3600, 3600);
      num({"tint"}, 1);
      num({"highlight"}, 1);
      break;
    case SHADER_IRID:
      num({"intensity"}, 0.5);
      num({"spread"}, 0.5);
      num({"metallic"}, 0.5);
      num({"noise"}, 0.5);
      break;
    case SHADER_STEEL:
      num({"flow"}, 0.5);
      num({"distortion"}, 0.5);
      num({"roughness"}, 0.2);
      num({"depth"}, 0.5);
      num({"angle"}, 45, -3600, 3600);
      break;
    default:
      num({"size"}, 4, 0.5, 512);
      // Choices are stored as their index in the list, as a float: 1, the default, is "warp". For
      // this kind the shape goes into params and s.shape stays 0.
      s.params.push_back(static_cast<float>(
          a.opt({"shape"}, {"simplex", "warp", "dots", "wave", "ripple", "swirl", "sphere"}, 1, log)));
      // Either name is accepted. The default, 2, is "4x4", and "8x8" is stored as 3.
      s.params.push_back(static_cast<float>(
          a.opt({"ditherType", "type"}, {"random", "2x2", "4x4", "8x8"}, 2, log)));
      break;
  }
}

void read_colors(Shader& s, const doc::ShaderPaint& paint, Args& a, Log& log) {
  const KindColors kc = colors_of(s.kind);
  const size_t stops = paint.colors.size();
  // With a variable count, no stops still give 2 colours and ten stops give 8.
  const size_t count = kc.count ? kc.count : std::clamp<size_t>(stops, 2, 8);
  for (size_t i = 0; i < count; ++i)
    s.colors.push_back(a.color(i, kc.defaults[std::min(i, kc.defaults.size() - 1)], log));
  // Only kinds with a fixed count warn about extra stops; metaballs drops those past the eighth
  // silently.
  if (kc.count && stops > kc.count)
    log.warn(cut_value(a.name()) + "(...) takes " + std::to_string(kc.count) +
             " colors: the rest are ignored");
}

uint32_t bits(double v) {
  return std::bit_cast<uint32_t>(internal::to_f32(v));
}

}  // namespace

std::optional<uint32_t> shader_kind(std::string_view head) {
  const std::string h = ascii_lower(head);
  if (h == "metaballs") return SHADER_METABALLS;
  if (h == "metal" || h == "liquidmetal") return SHADER_METAL;
  if (h == "irid" || h == "holo") return SHADER_IRID;
  if (h == "steel") return SHADER_STEEL;
  if (h == "dithering") return SHADER_DITHERING;
  return std::nullopt;
}

bool is_shader(std::string_view head) {
  // 11 is the length of "liquidmetal", the longest head. Testing it first avoids lowercasing a
  // huge string.
  return head.size() <= 11 && shader_kind(head).has_value();
}

std::optional<Shader> Shader::parse(const doc::ShaderPaint& paint, Log& log) {
  if (paint.head.size() > 11) return std::nullopt;  // longer than every shader head
  const std::optional<uint32_t> kind = shader_kind(paint.head);
  if (!kind) return std::nullopt;
  // Only noted here and applied after the reads, so a frozen paint still has its speed argument
  // read like the others.
  const bool frozen =
      std::ranges::any_of(paint.flags, [](const std::string& f) { return name_matches(f, "frozen"); });
  Shader s;
  s.kind = *kind;
  Args a(ascii_lower(paint.head), paint);
  s.speed = a.num({"speed"}, 1, -100, 100, log);
  s.scale = a.num({"scale"}, 1, 0.01, 100, log);
  s.uvx = a.num({"uvx"}, 0, -10000, 10000, log);
  s.uvy = a.num({"uvy"}, 0, -10000, 10000, log);
  s.uvrot = a.num({"uvrot"}, 0, -3600, 3600, log);
  s.aspect = a.num({"aspect"}, 1, 0.01, 100, log);
  const double opacity = a.num({"opacity"}, 1, 0, 1, log);
  // A range test: it depends on metal, irid and steel having consecutive kind numbers.
  const bool banded = s.kind >= SHADER_METAL && s.kind <= SHADER_STEEL;
  if (banded) s.shape = a.opt({"shape"}, {"element", "metaballs", "none"}, 0, log);
  read_colors(s, paint, a, log);
  const bool own_alpha =
      std::ranges::any_of(paint.params, [](const auto& p) { return name_matches(p.first, "av"); });
  // Without an "av" parameter the first colour's alpha stands for all of them. Only the presence
  // of "av" counts here, whatever its value.
  if (banded && !own_alpha)
    for (Rgba& c : s.colors) c[3] = s.colors[0][3];
  // Comes after the sharing, so both cases are scaled once: alpha 128 / 255 with opacity 0.5
  // becomes about 0.251.
  for (Rgba& c : s.colors) c[3] = static_cast<float>(c[3] * opacity);
  read_kind_params(s, a, log);
  a.finish({"frozen"}, log);
  if (frozen) s.speed = 0;
  // The limits of ±3600 are in degrees, so the conversion must follow the read: 90 becomes about
  // 1.5708.
  s.uvrot = s.uvrot * std::numbers::pi / 180.0;
  return s;
}

// Each step can be undone modulo 2^32 (the multipliers are odd), so different inputs never
// collide. Zero maps to zero.
uint32_t blob_hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

std::array<float, BLOB_WORDS> blob_record(uint32_t j) {
  const uint32_t s = j * 0x9E3779B9u;
  // Keeps the top 24 bits of the hash and divides by 2^24, giving a number from 0 up to but not
  // including 1. Each k draws a separate value for the same blob.
  const auto rnd = [s](uint32_t k) { return static_cast<double>(blob_hash(s ^ k) >> 8) / 16777216.0; };
  std::array<float, BLOB_WORDS> r{};
  if (j < BLOB_TABLE.size()) {
    r[0] = BLOB_TABLE[j][0];
    r[1] = BLOB_TABLE[j][1];
    r[2] = BLOB_TABLE[j][2];
  } else {
    // Past the table the centre falls between 0.08 and 0.92 on both axes and the radius between
    // 0.12 and 0.30.
    r[0] = static_cast<float>(0.08 + 0.84 * rnd(0xEFE22C0Cu));
    r[1] = static_cast<float>(0.08 + 0.84 * rnd(0x61DE72B1u));
    r[2] = static_cast<float>(0.12 + 0.18 * rnd(0xFBCAB926u));
  }
  const double px = 2 * std::numbers::pi * rnd(0x498F58E5u);
  const double py = 2 * std::numbers::pi * rnd(0xC37B6E8Au);
  r[3] = static_cast<float>(0.35 + 0.5 * rnd(0x7DA6CFCBu));
  r[4] = static_cast<float>(0.3 + 0.5 * rnd(0xF7931270u));
  r[5] = static_cast<float>(px);
  r[6] = static_cast<float>(py);
  r[7] = static_cast<float>(0.12 + 0.1 * rnd(0x4557B53Fu));
  // Uses the double phase, not the narrowed r[5], so the last bits can differ from a sine taken of
  // the stored float.
  r[8] = static_cast<float>(std::sin(px));
  r[9] = static_cast<float>(std::sin(py));
  return r;
}

size_t blob_count(const Shader& s) {
  if (s.kind == SHADER_METABALLS) {
    if (s.params.empty()) return 1;
    const double n = std::trunc(static_cast<double>(s.params[0]));
    // A NaN fails the comparison and gives 1, as does 0.5 after truncation. The cap of 64 is
    // applied before the cast, so infinity never reaches the integer conversion.
    return n >= 1 ? static_cast<size_t>(std::min(n, 64.0)) : 1;
  }
  if (s.kind >= SHADER_METAL && s.kind <= SHADER_STEEL && s.shape == 1) return SHAPE_BLOBS;
  return 0;
}

std::vector<uint32_t> Shader::gpu_words(double w, double h, float fold) const {
  const size_t blobs = blob_count(*this);
  std::vector<uint32_t> out;
  out.reserve(SHADER_HEADER_WORDS + 4 * colors.size() + params.size() + BLOB_WORDS * blobs);
  // The rotation goes out as its cosine and sine in words 12 and 13, and two zeros fill the header
  // to SHADER_HEADER_WORDS. Adding a field means using one of those or changing that constant.
  out.insert(out.end(), {kind, static_cast<uint32_t>(colors.size()), static_cast<uint32_t>(params.size()),
                         shape, bits(w), bits(h), bits(speed), std::bit_cast<uint32_t>(fold), bits(scale),
                         bits(aspect), bits(uvx), bits(uvy), bits(std::cos(uvrot)), bits(std::sin(uvrot)), 0, 0});
  for (const Rgba& c : colors)
    for (float v : c) out.push_back(std::bit_cast<uint32_t>(v));
  for (float p : params) out.push_back(std::bit_cast<uint32_t>(p));
  for (size_t j = 0; j < blobs; ++j)
    for (float v : blob_record(static_cast<uint32_t>(j))) out.push_back(std::bit_cast<uint32_t>(v));
  return out;
}

}  // namespace pelm::engine
