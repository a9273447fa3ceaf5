// Emoji and last-resort runs: before shaping, runs are cut where emoji begin and end and where a
// character no face can draw appears. Emoji pieces take the library's emoji family (so they
// render in colour even inside a family with monochrome glyphs for them); unrenderable pieces
// take the last-resort family. Only for font sets with system fonts.
//
//   auto runs = split_emoji_runs(fonts, text, std::move(runs));   // "I ❤️ you" -> 3 runs
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/fonts/fonts.h"
#include "text/shape/context.h"

namespace pelm::text {

enum class GraphemeClass : uint8_t { Keep, Emoji, LastResort };

// Membership in the listed set of characters drawn as emoji by default (not the complete
// Emoji_Presentation property).
bool emoji_presentation(char32_t c);

// The attributes of a piece: for an emoji piece with an emoji family, or a last-resort piece with
// a last-resort family, that family at weight 400 and normal style (size, line height, letter
// spacing, stretch and metadata kept); otherwise unchanged.
shape::Attrs override_attrs(const shape::Attrs& attrs, GraphemeClass kind,
                            const std::optional<std::string>& emoji,
                            const std::optional<std::string>& last_resort);

// The class of one grapheme cluster.
GraphemeClass grapheme_class(const fonts::Fonts& fonts, std::string_view grapheme);

// Cuts the runs at grapheme boundaries where the class changes. Nothing changes without system
// fonts, without both role families, or for pure-ASCII text; pure-ASCII runs pass unchanged.
std::vector<shape::AttrsRun> split_emoji_runs(const fonts::Fonts& fonts, std::string_view text,
                                              std::vector<shape::AttrsRun> runs);

}  // namespace pelm::text
