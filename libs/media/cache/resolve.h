// Resolving image references to file paths, for the image cache and the export.
//
//   std::optional<std::string> p = resolve(root, NotConfined{}, "Assets/a.png");
//   // "/p/Assets/a.png", joined without touching the file system
//   p = resolve(root, Confinement{std::filesystem::path("/p")}, "Assets/a.png");
//   // the canonical path, only when it is a regular file inside /p after every link
//
// An unconfined reference is taken as written: absolute ones unchanged, relative ones joined to the
// root. A confined reference must be a relative path of plain names ("a/b.png"; "a//./b.png" is
// the same), and what it names, with every link followed, must be a regular file inside the
// confinement folder. Safe to call from any thread.
//
// The result is the path as text: renderers look references up for every image they draw, and a
// std::filesystem::path would split the text into components on each lookup.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pelm::media {

struct NotConfined {
  friend bool operator==(NotConfined, NotConfined) = default;
};
// Confined, but to no folder: every reference is refused.
struct ConfinedNowhere {
  friend bool operator==(ConfinedNowhere, ConfinedNowhere) = default;
};
// Not confined, confined to nothing, or confined to a folder.
using Confinement = std::variant<NotConfined, ConfinedNowhere, std::filesystem::path>;

std::optional<std::string> resolve(const std::optional<std::filesystem::path>& root,
                                   const Confinement& confinement, std::string_view reference);

// True when `reference` is a relative path of plain names: no leading "/", no ".." part, no
// leading "." part and no NUL byte (empty parts and inner "." parts are allowed).
bool plain_names(std::string_view reference);

// True when the components of `folder` are a prefix of those of `file` (both canonical).
bool lies_inside(const std::filesystem::path& file, const std::filesystem::path& folder);

}  // namespace pelm::media
