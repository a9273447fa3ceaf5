/*
 * Turns an export error into its sentence by visiting the variant with one overload per
 * alternative, so an added alternative does not compile until it has an overload.
 */
#include "export/source/export_error.h"

namespace pelm::exporter {

std::string message(const ExportError& error) {
  struct V {
    std::string operator()(const ExportError::Invalid& e) const {
      return "invalid export: " + e.text;
    }
    std::string operator()(const ExportError::NoElement& e) const {
      return "no element " + e.id.to_string();
    }
    std::string operator()(const ExportError::Render& e) const {
      return "render failed: " + e.text;
    }
    std::string operator()(const ExportError::Encode& e) const {
      return "encode failed: " + e.text;
    }
    // Shown as it stands, with no prefix.
    std::string operator()(const ExportError::Other& e) const { return e.text; }
  };
  return std::visit(V{}, error.v);
}

}  // namespace pelm::exporter
