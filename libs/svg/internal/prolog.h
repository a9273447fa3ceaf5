// What the XML prolog asks of the text before it is parsed: a declared single-byte encoding
// (ISO-8859-x, windows-125x) is decoded to UTF-8, and the general entities declared inside the
// DTD (`<!ENTITY name "text">`) are expanded where they are referenced. External entities and
// parameter entities are never read: their references stay as written. The expansion is capped
// in total, so an entity that multiplies itself is refused, not expanded.
//
//   std::expected<std::optional<std::string>, Error> t = apply_prolog(text);
//   if (!t) return std::unexpected(t.error());
//   std::string_view xml = *t ? std::string_view(**t) : text;   // none: use the text as it is
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "svg/read/reader.h"

namespace pelm::svg::internal {

// The most bytes that entity references may add to the text, all references together.
inline constexpr size_t MAX_ENTITY_BYTES = 16777216;

std::expected<std::optional<std::string>, Error> apply_prolog(std::string_view text);

}  // namespace pelm::svg::internal
