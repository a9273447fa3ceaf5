// SVG text: the reader's text layout built on the text engine, and the test that keeps a text an
// editable text element. One run of plain horizontal text in one named font becomes a `Text`
// element placed so that its first glyph lands where the SVG puts it; anything else is left to
// the caller, which keeps the glyph outlines as shapes and quotes `excerpt` in its warning.
//
//   Cx cx;
//   svg::Options options;
//   options.text_layout = std::make_shared<EngineTextLayout>(cx);   // lays out on cx's fonts
//   ... read, then for each text node:
//   if (auto made = lettering::simple(text, affine_of(text.abs_transform), cx)) use(*made);
//   else cx.warn("text \"" + lettering::excerpt(text) + "\" converted to outlines");
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/import/svg/context.h"
#include "editor/import/svg/geometry.h"
#include "svg/read/text_layout.h"
#include "svg/tree/tree.h"
#include "text/fonts/font_db.h"

namespace pelm::editor::import {

// The font database of the system font set, built once per process and shared by every import.
std::shared_ptr<const text::fonts::FontDb> shared_font_database();

// Lays out SVG texts with the text engine on the context's font set (made on first use). Glyphs
// carry the font database id of their face. Runs on the import thread only.
class EngineTextLayout : public svg::TextLayout {
 public:
  explicit EngineTextLayout(Cx& cx) : cx_(&cx) {}
  std::vector<svg::LaidOutSpan> lay_out(const svg::Text& text) const override;

 private:
  Cx* cx_;
};

namespace lettering {

// The texts of all chunks joined, cut after 24 characters, "…" appended when longer.
std::string excerpt(const svg::Text& text);

// The text as one text element with its box, or none when it is not simple.
std::optional<geometry::Piece> simple(const svg::Text& text, const Affine& transform, Cx& cx);

}  // namespace lettering
}  // namespace pelm::editor::import
