// The page's design systems: the named source texts sorted by name, byte for byte, and the same
// files parsed and installed as sheets that resolve tokens (editor/props/design_systems.h). Every
// new value takes a fresh generation, so caches keyed on it know when to drop what they hold.
// Copies share the parsed files and sheets.
//
//   DesignSystems ds = DesignSystems::load_dir(project / "Styles");  // problems in ds.warnings
//   auto next = ds.with_files({{"brand", text}, {"old", std::nullopt}});   // replace, remove
//   if (next) ds = std::move(*next);   // else next.error(): "brand.ds: line 3: ..."
//   props::resolve(ds.sheets, "color.text", scope);
//   ds.halts();                        // "default: ...", "brand: ..." sorted
//   // Typing a value: change one literal in place, or rebuild through with_files.
//   if (!ds.set_literal("default", "radius.md", std::nullopt, Value::Number{12}, "12")) ...
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/ds/mode_key.h"
#include "doc/ds/value.h"
#include "editor/props/design_systems.h"

namespace pelm::editor::session {

// The most bytes a design-system file may hold to be loaded.
inline constexpr uint64_t MAX_SHEET_BYTES = 16ull << 20;

struct DesignSystems {
  std::vector<std::pair<std::string, std::string>> files;  // (name, text) sorted by name
  props::Sheets sheets;
  uint64_t generation = next_generation();
  // The problems met while loading ("styles <path>: <error>"), and the folder loaded from.
  std::vector<std::string> warnings;
  std::optional<std::filesystem::path> dir;

  // Takes the next value of the process-wide generation counter (starting at 1).
  static uint64_t next_generation();

  // The ".ds" files of a folder in path order, installed. Never fails: a folder that cannot be
  // listed, a file that cannot be read (anything but a regular file, a link, more than
  // MAX_SHEET_BYTES, text that is not UTF-8) and a file that does not parse each add the warning
  // "styles <path>: <error>" and are left out.
  static DesignSystems load_dir(const std::filesystem::path& folder);

  // These systems with the given files replaced (a text) or removed (none), installed again:
  // unchanged files and the sheets that depend only on them are shared with this value. Every
  // new text must parse; the first that does not gives "<name>.ds: <error>" and nothing changes.
  std::expected<DesignSystems, std::string> with_files(
      const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) const;

  // "<name>: <message>" for every halting diagnostic of the default and the named design
  // systems, sorted as texts.
  std::vector<std::string> halts() const;
  // Takes the halt lists already computed in `previous` for sheets of the same name (only for a
  // change that cannot alter the diagnostics, such as choosing a brand or modes).
  void carry_halts(const DesignSystems& previous);

  // Changes the literal of one token's value for a mode key (its plain value without one) in
  // place, without parsing or installing anything; shared files and sheets are copied first.
  // False, with nothing changed, when the fast road does not apply: the caller then rebuilds
  // through `with_files`.
  bool set_literal(std::string_view file, std::string_view token,
                   const std::optional<doc::ds::ModeParts>& key, const doc::ds::Value& value,
                   std::string_view literal);

  const std::string* text_of(const std::string& name) const;
  const std::string* text(const std::string& name) const { return text_of(name); }
  const std::vector<std::pair<std::string, std::string>>& texts() const { return files; }
  // The file's source editor, made on first use and shared; null without such a file or when
  // its text cannot be indexed.
  std::shared_ptr<const doc::ds::DsText> edit_text(std::string_view name) const;
  // Same files in the same order (the generation is not compared).
  bool same_files(const DesignSystems& other) const { return files == other.files; }
};

}  // namespace pelm::editor::session
