// The design systems of a project's "Styles" folder, through which a design's token references
// resolve: the default catalog (the file "default.ds") and one catalog per other file, each laid
// over the default. Loading never fails; what could not be read becomes a "styles {}: {}"
// warning.
//
//   Styles s = Styles::load_dir("/projects/app/Styles");
//   for (const std::string& w : s.warnings) log(w);
//   std::optional<doc::ds::TokenValue> v = s.resolve("$color.accent", scope);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "doc/ds/catalog.h"
#include "doc/ds/scope.h"
#include "doc/ds/token_value.h"

namespace pelm::soft {

// A design-system file larger than this is not read.
inline constexpr uintmax_t MAX_STYLES_FILE_BYTES = uintmax_t{16} << 20;

struct Styles {
  std::optional<doc::ds::Catalog> default_catalog;
  std::unordered_map<std::string, doc::ds::Catalog> named;
  // "styles {path}: {reason}" for every entry that failed, in path order.
  std::vector<std::string> warnings;

  // Reads every "*.ds" regular file of `dir` (16 MiB at most each; a symbolic link only when it
  // resolves to a regular file inside `dir`).
  static Styles load_dir(const std::filesystem::path& dir);

  // The token's value in the scope's brand catalog (when the scope names a brand and there are
  // named catalogs: the brand's, else the default), otherwise the default catalog. A leading
  // "$" is ignored.
  std::optional<doc::ds::TokenValue> resolve(std::string_view name,
                                             const doc::ds::DsScope& scope) const;
};

}  // namespace pelm::soft
