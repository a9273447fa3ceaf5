// Text effects that need the glyphs as the reader places them on pixels: the ink box of each paint
// group, inner shadows and glows measured on the glyph edges, and colour glyphs (emoji) embedded
// as PNG images. Steps of `W::text`.
//
//   if (auto ink = ink_boxes(w, laid->layout, element, world))       // only with an inner paint
//     text_inner_effect(w, out, ink->boxes[key], paint, shape, scope, opacity);
//   colour_glyphs(w, out, glyphs, group_indices, world, opacity);    // after the group's strokes
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/svg/writer.h"

namespace pelm::exporter::svg {

using PxBox = std::array<int64_t, 4>;  // left, top, right, bottom in whole document units

struct InkBoxes {
  std::map<std::optional<size_t>, PxBox> boxes;  // by paint group; groups without ink have none
  bool large = false;                            // some glyph is drawn at 40 units or more
};

// The ink of a text's glyphs and decorations per paint group, placed on document pixels through
// `world`; none when the text cannot be placed (a rotation, a skew, an uneven scale). Adds the
// large-glyph warning when a glyph is drawn at 40 units or more.
std::optional<InkBoxes> ink_boxes(W& w, const text::TextLayout& layout, const doc::Element& element,
                                  const Affine& world);

// One inner shadow or glow of a group with ink box `ink` (`w.world` the element's transform): a
// black rectangle over the ink seen in the view with the inner filter, clipped to `shape`, as the
// canvas draws it (the effect follows the rectangle's edges within the glyphs). Writes nothing
// without ink in the view.
void text_inner_effect(W& w, std::string& out, const std::optional<PxBox>& ink, const doc::Paint& paint,
                       const Shape& shape, const Scope& scope, double opacity);

// The colour glyphs among `indices` of `glyphs` as `image` elements of embedded PNGs, rasterised
// at their size under `world` (at most 512 pixels, scaled up beyond).
void colour_glyphs(W& w, std::string& out, const std::vector<text::OutlineGlyph>& glyphs,
                   const std::vector<size_t>& indices, const Affine& world, double opacity);

// Premultiplied RGBA to straight: every pixel with alpha 1 … 254 gets each colour channel
// min(255, (c·255 + ⌊a/2⌋) / a); alpha 0 and 255 stay as they are.
void demultiply_glyph(std::span<uint8_t> rgba);

}  // namespace pelm::exporter::svg
