// The first stage of an SVG import: recognising SVG text, opening gzip-compressed files within a
// size cap, and refusing over-deep nesting before any XML parser sees the text.
//
//   if (looks_like_svg(first_bytes)) {
//     std::expected<std::string, std::string> text = decompress_svg(bytes);
//     if (text) if (auto deep = check_nesting(*text); !deep) show(deep.error());
//   }
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace pelm::editor::import {

// The largest output a compressed SVG may expand to.
inline constexpr size_t MAX_SVG_BYTES = size_t{64} << 20;
// The deepest element nesting the import accepts.
inline constexpr size_t MAX_SVG_NESTING = 1024;

// Whether the text (the first 512 bytes or so of a file or a paste) is SVG: after any byte-order
// marks and white space it starts with "<svg", or it starts with "<?xml" or "<!" and holds
// "<svg" somewhere.
bool looks_like_svg(std::string_view text);

// The bytes themselves when they are not gzip; otherwise the decompressed stream, or the error
// text for the user ("not a readable compressed SVG: ...", "the compressed SVG expands past 64
// MB").
std::expected<std::string, std::string> decompress_svg(std::string_view bytes);

// Counts element nesting without parsing: comments, CDATA sections, processing instructions and
// declarations are skipped, self-closing tags do not count and ">" inside quotes does not end a
// tag. Fails with "the SVG nests elements more than 1024 levels deep".
std::expected<void, std::string> check_nesting(std::string_view text);

}  // namespace pelm::editor::import
