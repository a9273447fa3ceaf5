// Filter paints: colour adjustment, film grain, halftone screens, pixelation, duotone,
// posterisation and dithering of what lies beneath an element, inside its shape. `Filter::parse`
// reads a document shader paint whose head names a filter; `gpu_words` lays it out for the GPU.
//
//   if (is_filter(paint.head)) {
//     std::optional<Filter> f = Filter::parse(paint, log);
//     std::vector<uint32_t> words = f->gpu_words(w, h);   // kind, opacity, w, h, params…
//   }
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pelm::doc {
struct ShaderPaint;
}

namespace pelm::engine {

class Log;

inline constexpr uint32_t FILTER_COLORADJUST = 0;
inline constexpr uint32_t FILTER_NOISEGRAIN = 1;
inline constexpr uint32_t FILTER_HALFTONE = 2;
inline constexpr uint32_t FILTER_PIXELATE = 3;
inline constexpr uint32_t FILTER_DUOTONE = 4;
inline constexpr uint32_t FILTER_POSTERIZE = 5;
inline constexpr uint32_t FILTER_DITHER = 6;

struct Filter {
  std::vector<float> params;  // in table order; colours as four words R, G, B, A
  double opacity = 1;
  double reach = 2;  // how far the filter reads the backdrop around a pixel, plus 2
  uint32_t kind = 0;
  bool gaps = false;  // draws nothing between its cells (pixelate diamonds and circles)

  // None for heads that are not filters.
  static std::optional<Filter> parse(const doc::ShaderPaint& paint, Log& log);
  std::vector<uint32_t> gpu_words(double w, double h) const;

  friend bool operator==(const Filter&, const Filter&) = default;
};

// The head, ASCII-lowercased, is one of the seven filter heads.
bool is_filter(std::string_view head);
std::optional<uint32_t> filter_kind(std::string_view head);

}  // namespace pelm::engine
