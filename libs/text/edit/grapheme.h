// Extended grapheme clusters (Unicode text segmentation, UAX #29) with the Unicode 16.0 rules,
// including the rule that keeps Indic conjuncts (consonant, virama, consonant) in one cluster.
// The character properties come from ICU; the rules are ours because the installed ICU applies
// an older rule set. ICU's property data (Unicode 15.0) decides which characters are which.
//
//   size_t end = grapheme_end("🇫🇷x", 0);   // 8: the flag is one cluster
//   for (size_t i = 0; i < s.size(); i = grapheme_end(s, i)) { ... }
#pragma once

#include <cstddef>
#include <string_view>

namespace pelm::text {

// The end of the grapheme cluster that starts at byte `start` (which must be a cluster boundary
// below s.size()); s.size() when the cluster runs to the end. Returns `start` when start >= size.
size_t grapheme_end(std::string_view s, size_t start);

}  // namespace pelm::text
