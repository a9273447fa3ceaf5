// Raster export: renders an export target of a `Source` to straight-alpha RGBA at a scale or
// at a requested size (contain, cover or stretch), on an optional background, and encodes it as
// PNG, JPEG or WebP. Every entry runs under `contain`: nothing is thrown out of it. Results are
// bytes; callers write them to a private temporary file and rename it into place.
//
//   RasterOptions o{OutputSize::Box{800, 600, Fit::Contain}};
//   o.soft = true;
//   auto png = render_png(source, ExportTarget::Element{id}, o);
//   if (png) save(png->bytes); else show(message(png.error()));
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "doc/model/color.h"
#include "export/source/export_error.h"
#include "export/source/source.h"

namespace pelm::exporter {

enum class Fit : uint8_t { Contain, Cover, Stretch };

struct OutputSize {
  struct Scale {
    double value = 1;
  };
  struct Box {
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    Fit fit = Fit::Contain;
  };
  std::variant<Scale, Box> v;
  template <class C>
  OutputSize(C c) : v(std::move(c)) {}
};

struct RasterOptions {
  OutputSize size = OutputSize::Scale{1};
  std::optional<doc::Color> background;
  bool soft = false;
  bool lossless = true;
  uint8_t quality = 90;
};

struct RenderedImage {
  std::vector<uint8_t> data;
  std::vector<std::string> warnings;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct Exported {
  std::vector<uint8_t> bytes;
  std::vector<std::string> warnings;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Output pixels per page unit and the largest output.
inline constexpr uint64_t MAX_EXPORT_PIXELS = uint64_t{1} << 28;
inline constexpr uint64_t MAX_INTERMEDIATE_PIXELS = uint64_t{1} << 30;
inline constexpr double STRETCH_CAP_FLOOR = 16777216;

// How a target of w × h page units is sized: output W × H, render scale, placement offsets,
// and the pixel cap when a stretch render was capped.
struct SizePlan {
  uint32_t width = 0;
  uint32_t height = 0;
  double scale = 1;
  int64_t ox = 0;
  int64_t oy = 0;
  std::optional<double> capped_at;
  double render_w = 0;  // ceil(w·scale)
  double render_h = 0;
};

// The sizing and limit checks, before anything is rendered.
std::expected<SizePlan, ExportError> plan_size(double w, double h, const OutputSize& size);

std::expected<RenderedImage, ExportError> render_rgba(Source& source, const ExportTarget& target,
                                                      const RasterOptions& options);
std::expected<Exported, ExportError> render_png(Source& source, const ExportTarget& target,
                                                const RasterOptions& options);
std::expected<Exported, ExportError> render_jpeg(Source& source, const ExportTarget& target,
                                                 const RasterOptions& options);
std::expected<Exported, ExportError> render_webp(Source& source, const ExportTarget& target,
                                                 const RasterOptions& options);

inline constexpr const char* JPEG_CLEAR_WARNING =
    "jpeg has no alpha: the clear background is flattened onto white";
inline constexpr const char* JPEG_TRANSLUCENT_WARNING =
    "jpeg has no alpha: the translucent background is flattened onto white";
inline constexpr const char* WEBP_LOSSY_WARNING =
    "webp: lossy output is not available (no VP8 encoder): a lossless WebP was written and the "
    "quality ignored";

}  // namespace pelm::exporter
