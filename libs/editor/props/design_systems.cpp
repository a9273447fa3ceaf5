/*
 * Builds the set of design system sheets from loaded files and answers lookups against it. install
 * derives each named sheet from the default one and takes over sheets from the previous set where
 * their inputs are the same objects. The lookups pick a sheet through sheet_for, which falls back
 * to the default sheet, and they give an empty result when there is none.
 */
#include "editor/props/design_systems.h"

#include <algorithm>

namespace pelm::editor::props {
namespace {

bool by_name(const std::shared_ptr<const SheetFile>& a, const std::shared_ptr<const SheetFile>& b) {
  return a->name < b->name;  // std::string compares bytes as unsigned char
}

// Returns a pointer into `files`, valid only while that vector is left unchanged; with repeated
// names the first one wins.
const std::shared_ptr<const SheetFile>* find_file(const std::vector<std::shared_ptr<const SheetFile>>& files,
                                                  std::string_view name) {
  auto it = std::ranges::find_if(files, [&](const auto& f) { return f->name == name; });
  return it == files.end() ? nullptr : &*it;
}

// The binary search needs `named` sorted by name, which install ensures.
const std::shared_ptr<const Sheet>* find_named(
    const std::vector<std::pair<std::string, std::shared_ptr<const Sheet>>>& named, std::string_view name) {
  auto it = std::lower_bound(named.begin(), named.end(), name,
                             [](const auto& entry, std::string_view n) { return entry.first < n; });
  return it != named.end() && it->first == name ? &it->second : nullptr;
}

}  // namespace

const std::vector<std::string>& Sheet::halt_list() const {
  return halts.get([&] {
    std::vector<std::string> out;
    for (const doc::ds::DsWarning& w : system.halts()) out.push_back(w.message);
    return out;
  });
}

const SheetFile* Sheets::file(std::string_view name) const {
  const auto* f = find_file(files, name);
  return f ? f->get() : nullptr;
}

// An unknown brand gets the default sheet, so the result is null only when that is missing too.
// The set keeps ownership of the sheet.
const Sheet* Sheets::sheet_for(const doc::ds::DsScope& scope) const {
  if (scope.brand)
    if (const auto* s = find_named(named, *scope.brand)) return s->get();
  return default_sheet.get();
}

Sheets install(std::vector<std::shared_ptr<const SheetFile>> files, const Sheets* previous) {
  std::ranges::stable_sort(files, by_name);
  Sheets out;
  const auto* base_file = find_file(files, DEFAULT_SHEET);
  const auto* old_base = previous ? find_file(previous->files, DEFAULT_SHEET) : nullptr;
  // Compares the pointers, not the contents: a file loaded again counts as changed even if its
  // text is the same.
  const bool same_base = base_file && old_base && *base_file == *old_base;
  if (base_file)
    out.default_sheet = same_base ? previous->default_sheet
                                  : std::make_shared<Sheet>((*base_file)->system);
  // Named sheets contain what they inherit from the default, so a default that was replaced, added
  // or removed forces all of them to be rebuilt. If only one brand's file is replaced, the other
  // brands keep their sheets.
  const bool reuse = previous && (same_base || (!base_file && !old_base));
  for (const auto& f : files) {
    // The default stays out of `named`, so brands does not list it and a scope naming it reaches
    // it through the fallback.
    if (f->name == DEFAULT_SHEET) continue;
    std::shared_ptr<const Sheet> sheet;
    if (reuse) {
      const auto* old = find_file(previous->files, f->name);
      if (old && *old == f)
        if (const auto* s = find_named(previous->named, f->name)) sheet = *s;
    }
    if (!sheet)
      sheet = std::make_shared<Sheet>(out.default_sheet ? f->system.inherit(out.default_sheet->system)
                                                              : f->system);
    out.named.emplace_back(f->name, std::move(sheet));
  }
  // Files are sorted already, and `named` follows their order; a stable sort keeps repeats in
  // the order given.
  std::ranges::stable_sort(out.named, {}, &std::pair<std::string, std::shared_ptr<const Sheet>>::first);
  out.files = std::move(files);
  return out;
}

const doc::ds::Catalog* catalog(const Sheets& sheets, const doc::ds::DsScope& scope) {
  const Sheet* s = sheets.sheet_for(scope);
  return s ? &s->catalog : nullptr;
}

std::vector<doc::ds::ModeAxis> axes(const Sheets& sheets, const doc::ds::DsScope& scope) {
  const Sheet* s = sheets.sheet_for(scope);
  return s ? s->system.modes() : std::vector<doc::ds::ModeAxis>{};
}

std::optional<doc::ds::TokenValue> resolve(const Sheets& sheets, std::string_view name,
                                           const doc::ds::DsScope& scope) {
  const doc::ds::Catalog* c = catalog(sheets, scope);
  if (!c) return std::nullopt;
  // The scope serves twice: its brand has chosen the catalog, and the catalog gets the whole scope
  // to resolve the name.
  return c->resolve(name, scope);
}

std::vector<std::string> brands(const Sheets& sheets) {
  std::vector<std::string> out;
  out.reserve(sheets.named.size());
  for (const auto& [name, sheet] : sheets.named) out.push_back(name);
  return out;
}

// Gives the brand only if it has a sheet of its own, which tells a real match from the silent
// fallback in sheet_for.
std::optional<std::string> brand_of(const Sheets& sheets, const doc::ds::DsScope& scope) {
  if (scope.brand && find_named(sheets.named, *scope.brand)) return scope.brand;
  return std::nullopt;
}

}  // namespace pelm::editor::props
