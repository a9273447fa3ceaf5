// Gradient tables and fills: one document paint as an engine fill (`fill_of`, `paint`), and,
// per draw-list build, each gradient as GPU data (`Gradients`): a 1,024-word premultiplied
// colour table per gradient and opacity, or a shader fill's words, plus a 48-byte record that
// maps an element-local point to a table position. Tables, stop normalisation and geometry are
// the CPU renderer's, so the two pictures agree by construction.
//
//   Log log;
//   FillOf f = fill_of(layer.paint, log, w, h);
//   Gradients g(device_binding_words);
//   if (const auto* fg = std::get_if<Fill::Gradient>(&f.fill->v))
//     std::optional<uint32_t> slot = g.get(*fg->gradient, 1.0f, log);   // none: not drawn
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "base/flat_map.h"
#include "engine/effects/effects.h"
#include "render_soft/paint/gradient.h"

namespace pelm::doc {
struct Paint;
struct Stop;
}  // namespace pelm::doc

namespace pelm::engine {

class Log;
struct Shader;
struct LensPaint;

// A normalised stop: straight sRGB colour and alpha in 0..1, position in 0..1, non-decreasing.
using NormStop = soft::RStop;

inline constexpr uint64_t GRADIENT_LINEAR = 0;
inline constexpr uint64_t GRADIENT_RADIAL = 1;
inline constexpr uint64_t GRADIENT_ANGULAR = 2;
inline constexpr uint64_t GRADIENT_DIAMOND = 3;
// `info.x` of a shader fill's record.
inline constexpr uint32_t SHADER_KIND = 16;
// Words of one colour table.
inline constexpr size_t LUT_WORDS = 1024;
// The state a shader fill's key starts from.
inline constexpr uint64_t SHADER_KEY_SEED = 0x0e10d5797f64f4f9ULL;

struct ShaderFill {
  std::shared_ptr<const Shader> shader;
  double w = 0;
  double h = 0;
};

// One gradient or shader fill; immutable once made and shared.
struct Gradient {
  uint64_t kind = 0;
  // linear: inv, p0x, p0y, dx, dy; radial: a, b, c, d, e, f; angular: cx, cy;
  // diamond: cx, cy, rx, ry.
  std::array<double, 6> geometry{};
  std::vector<NormStop> stops;  // empty for shader fills
  uint64_t key = 0;
  std::optional<ShaderFill> shader;

  // The t of an element-local point by the record's formulas, in f64 (before the GPU's clamp).
  double t_at(double x, double y) const;
};

struct Fill {
  struct Solid {
    std::array<float, 4> color{};  // straight RGBA
  };
  struct Gradient {
    std::shared_ptr<const engine::Gradient> gradient;
    float opacity = 1;
  };
  struct Inner {
    engine::Inner inner;
    bool glow = false;
  };
  struct BackgroundBlur {
    double sigma = 0;
    double strength = 1;
  };
  struct Lens {
    std::shared_ptr<const LensPaint> lens;
    float opacity = 1;
  };
  std::variant<Solid, Gradient, Inner, BackgroundBlur, Lens> v;
};

enum class FillStatus : uint8_t {
  NotAFill,  // image, blur, inner effects, glass, other, motion and non-fill shader paints
  Nothing,   // a fill paint with nothing to draw
  Drawn,
};

struct FillOf {
  FillStatus status = FillStatus::NotAFill;
  std::optional<Fill> fill;  // set when Drawn
};

// The record the GPU reads per table: `info` (kind, word offset, 0, 0), `p0`, `p1`.
struct GpuGradient {
  std::array<uint32_t, 4> info{};
  std::array<float, 4> p0{};
  std::array<float, 4> p1{};

  friend bool operator==(const GpuGradient&, const GpuGradient&) = default;
};
static_assert(sizeof(GpuGradient) == 48);

// One draw-list build's gradient records and word buffer, memoised per (key, opacity).
class Gradients {
 public:
  // 128 MiB of 32-bit words: a storage binding the CI driver allows.
  static constexpr size_t DEFAULT_WORD_LIMIT = size_t{32} << 20;

  // `word_limit`: the most words the GPU's one storage binding can read.
  explicit Gradients(size_t word_limit = DEFAULT_WORD_LIMIT);

  // The record index of `g` at `opacity`, made on first use; none (and one warning per build)
  // when its table would pass the word limit.
  std::optional<uint32_t> get(const Gradient& g, float opacity, Log& log);
  // Appends paint words (glass and filter instances) and gives the offset of the first; none
  // when they would pass the word limit.
  std::optional<uint32_t> params(std::span<const uint32_t> words);

  const std::vector<GpuGradient>& gpu() const { return gpu_; }
  const std::vector<uint32_t>& words() const { return words_; }
  bool animated() const { return animated_; }
  size_t word_limit() const { return limit_; }

 private:
  struct Key {
    uint64_t key = 0;
    uint32_t opacity = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };

  std::vector<GpuGradient> gpu_;
  std::vector<uint32_t> words_;
  base::FlatMap<Key, uint32_t, KeyHash> memo_;
  size_t limit_;
  bool animated_ = false;
  bool warned_ = false;
};

// One paint as an engine fill (warnings for unresolved tokens and ignored placement).
FillOf fill_of(const doc::Paint& paint, Log& log, double w, double h);

// The drawable fill of a paint, or none; a paint that is not a fill logs why, by its kind.
std::optional<Fill> paint(const doc::Paint& paint, double w, double h, Log& log);

// Stops with colours resolved (unresolved tokens warn and draw magenta), opacities clamped and
// positions filled in, clamped and made non-decreasing.
std::vector<NormStop> normalize_stops(std::span<const doc::Stop> stops, Log& log);

// The 1,024 premultiplied colour words of the stops at `opacity`: R | G<<8 | B<<16 | A<<24.
std::vector<uint32_t> lut(std::span<const NormStop> stops, double opacity);

// The gradient record of a colour-table gradient, its table at `offset`.
GpuGradient gpu_record(const Gradient& g, uint32_t offset);

}  // namespace pelm::engine
