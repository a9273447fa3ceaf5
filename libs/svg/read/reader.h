// Reads SVG text into a resolved `Tree` (see svg/tree/tree.h).
//
//   pelm::svg::Options options;                  // default family "Inter", no text layout
//   options.text_layout = my_layout;              // lays out texts and gives glyph outlines
//   std::expected<pelm::svg::Tree, pelm::svg::Error> tree = pelm::svg::read(text, options);
//   if (!tree) show("not a readable SVG: " + tree.error().message);
//
// What is resolved: presentation attributes, `style` attributes and `<style>` sheets with
// inheritance, `inherit` and `currentColor`; colours; every length unit; transforms as
// attributes and as the CSS `transform` property, about their `transform-origin`; viewBox with
// preserveAspectRatio, nested `svg`, `symbol`, `use`, `switch` and `a`; the basic shapes and
// path data (arcs become cubics); markers (as groups, on every shape, placed by `paint-order`,
// with `context-fill` and `context-stroke`); opacity, blend modes and isolation; gradients
// (href inheritance, both unit systems, transforms, spread, stops, focal radius); clip paths
// and masks; embedded `data:` images; text chunks, spans and character positions; elements
// outside the SVG namespace are skipped. The prolog's single-byte text encodings and internal
// entities are applied first (see internal/prolog.h).
//
// Never resolved: patterns (marked only), filters (a group only says it had some), embedded SVG
// images (marked only), scripts, animation, and anything outside the text: images from files
// or URLs are dropped and external entities are never read.
//
// Hostile input is bounded: the XML may nest at most MAX_DEPTH elements; the tree, once `use`
// references are expanded, may hold at most MAX_NODES nodes and nest at most MAX_DEPTH levels
// (both are checked before any node is made); reference cycles (`use`, gradient and pattern
// `href`, clip paths and masks) are dropped; a segment with a point that is not finite is
// dropped and a transform that is not finite hides what it places. No step recurses on the
// caller's stack.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "svg/read/text_layout.h"
#include "svg/tree/tree.h"

namespace pelm::svg {

inline constexpr size_t MAX_NODES = 4000000;
inline constexpr size_t MAX_DEPTH = 1024;
inline constexpr size_t MAX_IMAGE_BYTES = 33554432;

// Why a text could not be read, as one sentence for the user (without a leading "not a readable
// SVG: ", which the caller adds).
struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

struct Options {
  // The family of text that names none.
  std::string font_family = "Inter";
  // The font size of text that sets none, in user units.
  float font_size = 12;
  // Lays out text nodes; without one, texts keep their chunks but get no glyphs or outlines.
  // The layout holds the font database it draws from.
  std::shared_ptr<const TextLayout> text_layout;
  // Language tags tried by `systemLanguage` tests of `switch` children.
  std::string language = "en";
};

std::expected<Tree, Error> read(std::string_view text, const Options& options = {});

}  // namespace pelm::svg
