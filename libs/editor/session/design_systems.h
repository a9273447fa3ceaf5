// The page's design systems as named source texts, in order. Every new value takes a fresh
// generation, so caches keyed on it know when to drop what they hold.
//
//   auto next = ds.with_files({{"brand", text}, {"old", std::nullopt}});   // replace, remove
//   if (next) ds = std::move(*next);   // else next.error(): "brand.ds: line 3: ..."
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelm::editor::session {

struct DesignSystems {
  std::vector<std::pair<std::string, std::string>> files;  // (name, text) in order
  uint64_t generation = next_generation();

  // Takes the next value of the process-wide generation counter (starting at 1).
  static uint64_t next_generation();

  // These systems with the given files replaced (a text) or removed (none); a new name is
  // appended. Every new text must parse; the first that does not gives "<name>.ds: <error>".
  std::expected<DesignSystems, std::string> with_files(
      const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) const;

  const std::string* text_of(const std::string& name) const;
  // Same files in the same order (the generation is not compared).
  bool same_files(const DesignSystems& other) const { return files == other.files; }
};

}  // namespace pelm::editor::session
