// Installed design systems: each ".ds" file parsed once into a `SheetFile`, and each design
// system ready to resolve tokens as a `Sheet` (its rows and its `Catalog`). The file named
// "default" is the canvas's own design system; every other file is a named design system laid
// over it by inheritance. Sheets and files are shared between successive sets and never change,
// so installing a set again reuses every sheet whose file and default did not change.
//
//   Sheets s = install(files, &previous);          // files: parsed, in any order
//   const doc::ds::Catalog* cat = catalog(s, scope);   // by the scope's brand, else the default
//   auto v = resolve(s, "color.text", scope);          // nothing when no sheet or no token
//
// A scope picks its sheet by brand: the named sheet of that name, else the default; without a
// brand, the default; nothing when the chosen sheet does not exist.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/ds/catalog.h"
#include "doc/ds/model.h"
#include "doc/ds/scope.h"
#include "doc/ds/token_value.h"
#include "editor/internal/once.h"

namespace pelm::doc::ds {
class DsText;
}

namespace pelm::editor::props {

// One ".ds" file as read: its name without the extension, its text and what it parses to, and
// its source editor, made on first use (`session::DesignSystems::edit_text`) and null when the
// text cannot be indexed.
struct SheetFile {
  std::string name;
  std::string text;
  doc::ds::DesignSystem system;
  internal::Once<std::shared_ptr<doc::ds::DsText>> edit{};
};

// One design system as installed: for a named one, its file's rows laid over the default's. The
// messages of its halting diagnostics are computed on first use.
struct Sheet {
  doc::ds::DesignSystem system;
  doc::ds::Catalog catalog;
  internal::Once<std::vector<std::string>> halts{};

  explicit Sheet(doc::ds::DesignSystem ds) : system(std::move(ds)), catalog(system) {}
  // The halt messages, without line numbers.
  const std::vector<std::string>& halt_list() const;
};

inline constexpr std::string_view DEFAULT_SHEET = "default";

// The installed set. `files` and `named` are sorted by name, byte for byte.
struct Sheets {
  std::vector<std::shared_ptr<const SheetFile>> files;
  std::vector<std::pair<std::string, std::shared_ptr<const Sheet>>> named;
  std::shared_ptr<const Sheet> default_sheet;

  // The file of that name, or null.
  const SheetFile* file(std::string_view name) const;
  // The sheet a scope resolves in, or null (see above).
  const Sheet* sheet_for(const doc::ds::DsScope& scope) const;
};

// Sorts the files and makes the sheets. With a previous set, the default sheet is shared when its
// file is the very same object; named sheets are shared when their file is the same object and
// the default did not change (the same default file, or no default in either set).
Sheets install(std::vector<std::shared_ptr<const SheetFile>> files, const Sheets* previous);

// The chosen sheet's catalog, or null.
const doc::ds::Catalog* catalog(const Sheets& sheets, const doc::ds::DsScope& scope);
// The chosen sheet's mode axes; empty without a sheet.
std::vector<doc::ds::ModeAxis> axes(const Sheets& sheets, const doc::ds::DsScope& scope);
// The token's value in the chosen catalog; nothing without a sheet or when it does not resolve
// (an unknown name, a reference cycle, an exhausted evaluation budget).
std::optional<doc::ds::TokenValue> resolve(const Sheets& sheets, std::string_view name,
                                           const doc::ds::DsScope& scope);
// The names of the named design systems, in order.
std::vector<std::string> brands(const Sheets& sheets);
// The scope's brand when a named design system of that name exists.
std::optional<std::string> brand_of(const Sheets& sheets, const doc::ds::DsScope& scope);

}  // namespace pelm::editor::props
