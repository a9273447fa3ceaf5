/*
 * Supplies a factory that ignores its argument and always returns the no-GPU error.
 */
#include "export/source/engine_seam.h"

namespace pelm::exporter {

EngineFactory default_engine_factory() {
  return [](bool) -> std::expected<std::unique_ptr<ExportEngine>, std::string> {
    return std::unexpected(std::string(NO_GPU_TEXT));
  };
}

}  // namespace pelm::exporter
