// The page's design systems: the named source texts sorted by name, byte for byte, and the same
// files parsed and installed as sheets that resolve tokens (editor/props/design_systems.h). Every
// new value takes a fresh generation, so caches keyed on it know when to drop what they hold.
// Copies share the parsed files and sheets.
//
//   auto next = ds.with_files({{"brand", text}, {"old", std::nullopt}});   // replace, remove
//   if (next) ds = std::move(*next);   // else next.error(): "brand.ds: line 3: ..."
//   props::resolve(ds.sheets, "color.text", scope);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/props/design_systems.h"

namespace pelm::editor::session {

struct DesignSystems {
  std::vector<std::pair<std::string, std::string>> files;  // (name, text) sorted by name
  props::Sheets sheets;
  uint64_t generation = next_generation();

  // Takes the next value of the process-wide generation counter (starting at 1).
  static uint64_t next_generation();

  // These systems with the given files replaced (a text) or removed (none), installed again:
  // unchanged files and the sheets that depend only on them are shared with this value. Every
  // new text must parse; the first that does not gives "<name>.ds: <error>" and nothing changes.
  std::expected<DesignSystems, std::string> with_files(
      const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) const;

  const std::string* text_of(const std::string& name) const;
  // Same files in the same order (the generation is not compared).
  bool same_files(const DesignSystems& other) const { return files == other.files; }
};

}  // namespace pelm::editor::session
