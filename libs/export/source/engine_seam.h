// What the export source needs of a GPU engine: a headless engine that takes scene deltas,
// renders a world rectangle offscreen and hands back its errors. The GPU engine implements
// `ExportEngine`; until it does, `default_engine_factory` fails as engine start-up fails on a
// machine without a usable GPU, so callers take the CPU road.
//
//   EngineFactory make = default_engine_factory();
//   auto engine = make(false);   // std::unexpected("gpu unavailable: ...")
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "doc/delta/delta.h"

namespace pelm::exporter {

// A rendered image: 8-bit RGBA, straight alpha, rows top to bottom.
struct Rgba {
  std::vector<uint8_t> data;
  uint32_t width = 0;
  uint32_t height = 0;
};

// A world rectangle (in the coordinates the engine's scene uses) and the pixels per unit.
struct OffscreenRequest {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  double scale = 1;
};

class ExportEngine {
 public:
  virtual ~ExportEngine() = default;
  // Sends scene and image deltas; never fails (problems go to the engine's errors).
  virtual void apply(std::vector<doc::delta::Delta> deltas) = 0;
  // Renders the request offscreen; the error is the engine's own sentence.
  virtual std::expected<Rgba, std::string> render_image(const OffscreenRequest& request) = 0;
  // The errors published since the last call, oldest first.
  virtual std::vector<std::string> take_errors() = 0;
};

// Starts an engine (argument: whether fonts include the system fonts); the error is the
// engine error's text.
using EngineFactory =
    std::function<std::expected<std::unique_ptr<ExportEngine>, std::string>(bool system_fonts)>;

// The start-up error of a build without a GPU engine.
inline constexpr const char* NO_GPU_TEXT = "gpu unavailable: no GPU engine in this build";

// Always fails with NO_GPU_TEXT.
EngineFactory default_engine_factory();

}  // namespace pelm::exporter
