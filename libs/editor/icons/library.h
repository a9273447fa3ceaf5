// The icon library: every loaded pack in load order, with its search index. Made once and then
// read from any thread without locks.
//
//   Library lib = Library::make(std::move(packs));
//   auto g = lib.resolve(*IconRef::parse("tabler/filled/heart"));
//   auto src = lib.source(*g, 1.5);   // IconSource, ready for IconSource::svg
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "editor/icons/icon_ref.h"
#include "editor/icons/pack.h"
#include "editor/icons/search.h"

namespace pelm::editor::icons {

struct Library {
  std::vector<Pack> packs;
  Index index;

  // Keeps the packs in order (at most 256 are addressable; later ones are left out).
  static Library make(std::vector<Pack> packs);

  std::optional<uint8_t> pack_index(std::string_view name) const;
  size_t glyph_count() const;
  std::vector<Glyph> search(std::string_view query, const SearchFilter& filter) const;
  std::optional<Glyph> resolve(const IconRef& ref) const;
  // Nothing for a handle that does not name a drawing of this library.
  std::optional<IconSource> source(Glyph glyph, std::optional<double> stroke) const;
  // Nothing for a handle that does not name an icon and style of this library.
  std::optional<IconRef> icon_ref(Glyph glyph) const;
};

}  // namespace pelm::editor::icons
