// Element ids and id paths. An id is a name or a (name, number) pair such as ("context-menu", 1);
// an element's id path is the ids of its ancestors that have one, followed by its own. The
// framework keys per-element state, hover and last-frame bounds by the path, folded into a
// 64-bit key, so two panels that use the same local id under different parents never meet.
//
//   ElementId row("context-row-0-3");
//   ElementId panel("context-menu", 1);
//   uint64_t key = path_key({ElementId("inspector"), ElementId("text-line")});
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelm::gui {

struct ElementId {
  std::string name;
  std::optional<int64_t> number;

  ElementId() = default;
  ElementId(std::string_view n) : name(n) {}  // NOLINT(google-explicit-constructor)
  ElementId(const char* n) : name(n) {}       // NOLINT(google-explicit-constructor)
  ElementId(std::string_view n, int64_t i) : name(n), number(i) {}

  // "name" or "name#number", as dumps and messages show it.
  std::string text() const;
  bool operator==(const ElementId&) const = default;
};

// The key of the empty path (the window itself).
inline constexpr uint64_t ROOT_PATH_KEY = 0x9e3779b97f4a7c15ULL;

// The key of `parent`'s path extended by `id`.
uint64_t child_key(uint64_t parent, const ElementId& id);

// The key of a whole path.
uint64_t path_key(std::span<const ElementId> path);
inline uint64_t path_key(std::initializer_list<ElementId> path) {
  return path_key(std::span<const ElementId>(path.begin(), path.size()));
}

}  // namespace pelm::gui
