// The copy side of the clipboard text: the copied roots re-homed to the page's top level with
// their world placement, and the Blueprint page that carries them. The asset rows that follow
// it are written by `asset_rows` (assets.h).
//
//   std::vector<doc::Element> roots = copy_roots(s, s.index, nodes);
//   std::optional<std::string> text = print_copy(roots);   // "bp:v1\n---\n...bp:end\n"
//   if (text && s.asset_roots) *text += asset_rows(originals, *s.asset_roots);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doc/model/element.h"
#include "editor/session/index.h"

namespace pelm::editor::session {
struct Session;
}

namespace pelm::editor::clipboard {

// The elements of the nodes with their subtrees, in the given order, each without the comment
// lines above its own row (its descendants keep theirs) and re-homed to the top level from the
// node's world matrix and size (and its hug offset in the session's layout).
std::vector<doc::Element> copy_roots(const session::Session& s, const session::SceneIndex& index,
                                     std::span<const uint64_t> nodes);

// The page text of a document with the default header, the roots and the end marker, as the
// Blueprint printer writes it; none for no roots.
std::optional<std::string> print_copy(std::vector<doc::Element> roots);

// The same text as `print_copy(copy_roots(s, index, nodes))`, written without copying the
// subtrees: only each root's own row is re-homed, its descendants print from the page.
std::optional<std::string> print_copied(const session::Session& s, const session::SceneIndex& index,
                                        std::span<const uint64_t> nodes);

}  // namespace pelm::editor::clipboard
