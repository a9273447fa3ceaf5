// Design-system follow-ups: what a design-system command on one page leaves for the project's
// other pages, and those pages as the session sees them.
//
// A rename, a delete with detach and a change of modes or axes reach layers on pages that are not
// open in the session. The command leaves `DsFollow`s; the driver hands them to the project as a
// `Followed` record, and the project brings every other page up to date with "Update tokens".
//
//   DsFollow f{DsFollow::ModeChanged{"theme", "dark", "night"}};
//   f.pick("theme", "dark");                      // ("theme", "night")
//   follow_pick(follows, "theme", "dark");        // through every mode change, in order
//   auto n = other_pages.uses([&](const doc::Document& page) { return count(page); });
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "doc/model/document.h"

namespace pelm::editor::session {

using Pick = std::pair<std::string, std::string>;

struct DsFollow {
  // The token `from` (with `group`, every token under the prefix) was renamed to `to`.
  struct Renamed {
    std::string from;
    std::string to;
    bool group = false;
    friend bool operator==(const Renamed&, const Renamed&) = default;
  };
  // An axis (no `mode`) or one mode of it was renamed to `to`, or removed (no `to`).
  struct ModeChanged {
    std::string axis;
    std::optional<std::string> mode;
    std::optional<std::string> to;
    friend bool operator==(const ModeChanged&, const ModeChanged&) = default;
  };
  // The token `name` (with `group`, every token under the prefix) was deleted, its layers
  // detached.
  struct Deleted {
    std::string name;
    bool group = false;
    friend bool operator==(const Deleted&, const Deleted&) = default;
  };
  std::variant<Renamed, ModeChanged, Deleted> v;

  // What a layer's mode pick becomes after this follow-up; nothing when it is dropped.
  std::optional<Pick> pick(std::string_view axis, std::string_view mode) const;
  friend bool operator==(const DsFollow&, const DsFollow&) = default;
};

// A pick passed through every mode change of the list in order; once dropped it stays dropped.
std::optional<Pick> follow_pick(std::span<const DsFollow> follows, std::string_view axis,
                                std::string_view mode);
// Whether a token name falls under a rename or delete: equal to the name, or, for a group,
// equal to the prefix or under it ("color.brand" covers "color.brand.500", not "color.brandish").
bool follow_matches(std::string_view name, std::string_view prefix, bool group);
// The name after a rename that matches it: `to` followed by the rest after the old prefix.
std::string renamed_name(std::string_view name, std::string_view from, std::string_view to);

// One command's follow-ups, kept for the project.
struct Followed {
  std::optional<uint64_t> entry;  // the newest undo entry's stamp when the record was made
  std::vector<DsFollow> follows;  // in the order they arose
  std::string label;
};

// One of the project's other pages: a document shared with the project, a page text, or a page
// file. The parsed copy of a text or a file, once made, stays with the entry for later counts.
struct PageSource {
  struct Shared {
    std::shared_ptr<const doc::Document> document;
  };
  struct Text {
    std::string text;
  };
  struct File {
    std::filesystem::path path;
  };
  std::variant<Shared, Text, File> v;
  mutable std::shared_ptr<const doc::Document> parsed;
};

// The most bytes an other page's file may hold to be read.
inline constexpr uint64_t MAX_PAGE_BYTES = uint64_t{256} << 20;

// The project's pages other than the session's.
struct OtherPages {
  std::vector<PageSource> pages;

  struct Uses {
    uint64_t layers = 0;
    uint64_t bindings = 0;
    uint64_t pages = 0;    // pages with at least one counted binding
    uint64_t skipped = 0;  // pages that could not be read or parsed, and so were not counted
  };
  // (layers, bindings) of one page, for `uses`.
  using Count = std::function<std::pair<uint64_t, uint64_t>(const doc::Document&)>;

  // Sums the counts over the pages. A page file is read as a regular file only (no link is
  // followed, at most MAX_PAGE_BYTES of UTF-8); a file that cannot be read and a text that does
  // not parse are passed over and counted in `skipped`.
  Uses uses(const Count& count) const;
  bool empty() const { return pages.empty(); }
};

}  // namespace pelm::editor::session
