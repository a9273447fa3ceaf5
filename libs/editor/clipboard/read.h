// The paste side of the clipboard text: recognising and reading Blueprint (a copy, a page written
// by hand, or the agent's authoring rows), turning any other text into one text element, and
// making the result ready to insert: images brought in, fresh ids, component links the paste
// cannot keep cleared, and every root placed as the text describes it.
//
//   session::Mint mint(session::random_seed(), s.index);
//   auto read = clip_of(s, clipboard_text, view, mint);   // EditorResult<optional<ReadClip>>
//   if (!read) return std::unexpected(read.error());       // "3:1: expected a 16-hex element id"
//   if (*read) insert((*read)->clip);                      // none: nothing to paste
//
// The text comes from other programs, so it is held to limits: at most 64 MiB is read at all,
// plain text of more than 1 MiB is refused as a text element, and invalid UTF-8 is replaced by
// U+FFFD before anything reads it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "doc/bl/parse.h"
#include "doc/model/document.h"
#include "editor/clipboard/clip.h"
#include "editor/session/error.h"
#include "editor/session/ids.h"

namespace pelm::editor::session {
struct Session;
}

namespace pelm::editor::clipboard {

inline constexpr uint64_t MAX_CLIPBOARD_TEXT = uint64_t{64} << 20;
inline constexpr uint64_t MAX_PLAIN_TEXT = uint64_t{1} << 20;

// The text as Blueprint, or none when it is not Blueprint: after leading white space, its first
// line (trailing white space and a carriage return ignored) must be exactly "bp:v1". The strict
// page reader reads it first; failing that, the authoring reader, drawing ids for rows without
// one from `mint`, and then handles are resolved. The error is the authoring reader's.
std::expected<std::optional<doc::Document>, doc::bl::ParseError> parse_bl(std::string_view text,
                                                                          session::Mint& mint);

// Turns handles into ids: every `#handle` target names the first element (pre-order) with that
// handle; every element loses its handle and is marked edited. Unknown handles stay.
void resolve_handles(std::vector<doc::Element>& roots);

// Removes from the pasted trees every handle the page already uses, and of pasted elements that
// share a handle, the handle of every one but the first; changed elements are marked edited.
void drop_taken_handles(std::vector<doc::Element>& roots, const doc::Document& page);

struct ReadClip {
  Clip clip;
  std::vector<doc::Id> sources;  // the roots' ids as written in the text, before fresh ids
};

// The whole reading of a pasted text against the session's page; `view` (x, y, width, height)
// centres plain text in it at whole units. None when there is nothing to paste.
session::EditorResult<std::optional<ReadClip>> clip_of(session::Session& s, std::string_view text,
                                                       std::optional<Box> view,
                                                       session::Mint& mint);

}  // namespace pelm::editor::clipboard
