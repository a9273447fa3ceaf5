/*
 * Looks up icons across the loaded packs. A written reference is resolved to a compact Glyph of
 * pack, icon and style indexes, and a Glyph is turned back into a reference or into the source of
 * its drawing, cut out of the pack's text. Glyphs hold positions, so the order of packs, styles
 * and icons must not change once the library is made.
 */
#include "editor/icons/library.h"

namespace pelm::editor::icons {
namespace {

// True where a character starts or the text ends, so a cut there splits no UTF-8 sequence;
// positions past the end are refused.
bool char_boundary(std::string_view s, size_t at) {
  return at == s.size() || (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xc0) != 0x80);
}

}  // namespace

Library Library::make(std::vector<Pack> packs) {
  // Pack indexes are held in a uint8_t, so the last one possible is 255.
  if (packs.size() > 256) packs.resize(256);
  Library lib;
  lib.packs = std::move(packs);
  // Built after the list is cut and moved, so it covers just the packs that are kept.
  lib.index = Index::make(lib.packs);
  return lib;
}

// When two packs share an id, the first loaded wins.
std::optional<uint8_t> Library::pack_index(std::string_view name) const {
  for (size_t i = 0; i < packs.size(); ++i) {
    if (packs[i].id == name) return static_cast<uint8_t>(i);
  }
  return std::nullopt;
}

size_t Library::glyph_count() const {
  size_t n = 0;
  for (const Pack& p : packs) {
    // Counts drawings: an icon drawn in three styles adds 3.
    for (const Icon& icon : p.icons) n += icon.glyphs.size();
  }
  return n;
}

std::vector<Glyph> Library::search(std::string_view query, const SearchFilter& filter) const {
  return index.search(packs, query, filter);
}

std::optional<Glyph> Library::resolve(const IconRef& ref) const {
  const auto p = pack_index(ref.pack);
  if (!p) return std::nullopt;
  const Pack& pack = packs[*p];
  const auto found = pack.names.find(ref.name);
  if (found == pack.names.end() || found->second >= pack.icons.size()) return std::nullopt;
  const Icon& icon = pack.icons[found->second];
  if (!ref.style.empty()) {
    for (size_t s = 0; s < pack.styles.size(); ++s) {
      if (pack.styles[s].id != ref.style) continue;
      for (const Drawing& d : icon.glyphs) {
        if (d.style == s) return Glyph::make(found->second, *p, static_cast<uint8_t>(s));
      }
      // The style exists but this icon is not drawn in it; no other style is put in its place.
      return std::nullopt;
    }
    return std::nullopt;
  }
  if (icon.glyphs.empty()) return std::nullopt;
  // Without a style the lowest index wins whatever the row order: drawings in styles 2 and 0 give
  // 0.
  uint8_t best = icon.glyphs[0].style;
  for (const Drawing& d : icon.glyphs) best = std::min(best, d.style);
  return Glyph::make(found->second, *p, best);
}

std::optional<IconRef> Library::icon_ref(Glyph glyph) const {
  if (glyph.pack() >= packs.size()) return std::nullopt;
  const Pack& pack = packs[glyph.pack()];
  if (glyph.style() >= pack.styles.size() || glyph.icon() >= pack.icons.size()) {
    return std::nullopt;
  }
  return IconRef::make(pack.id, pack.styles[glyph.style()].id, pack.icons[glyph.icon()].name);
}

std::optional<IconSource> Library::source(Glyph glyph, std::optional<double> stroke) const {
  auto ref = icon_ref(glyph);
  if (!ref) return std::nullopt;
  // icon_ref has already checked all three indexes, so they are used directly from here on.
  const Pack& pack = packs[glyph.pack()];
  const Style& style = pack.styles[glyph.style()];
  for (const Drawing& d : pack.icons[glyph.icon()].glyphs) {
    if (d.style != glyph.style()) continue;
    // Checked before substr, where a start past the end would throw and a start after d.end would
    // wrap the length.
    if (d.start > d.end || d.end > pack.text.size() || !char_boundary(pack.text, d.start) ||
        !char_boundary(pack.text, d.end)) {
      return std::nullopt;
    }
    IconSource src;
    // A width is passed on for stroke styles only; other kinds drop it.
    src.stroke = style.kind == StyleKind::Stroke ? stroke : std::nullopt;
    src.icon = std::move(*ref);
    src.attrs = style.attrs;
    src.body = pack.text.substr(d.start, d.end - d.start);
    src.view_box = style.view_box;
    src.kind = style.kind;
    return src;
  }
  return std::nullopt;
}

}  // namespace pelm::editor::icons
