// What a session holds for other parts of the editor: the panels' token and inspector caches,
// the memories of the last duplicate and paste, the pin and network bookkeeping of box scaling,
// the settling's delta self-check, the project's shared asset folders and the board-title
// measure. The session only keeps, clears and carries these; the parts that own them fill them.
//
//   s.token_cache.emplace(TokenCacheKey{gen, scope, doc::ds::TokenType::Color}, list);
//   s.set_design_systems(ds);              // empties the token cache
//   double w = (*s.title_measure)("Board");  // rough until set_title_measure
#pragma once

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/id_hash.h"
#include "doc/ds/scope.h"
#include "doc/ds/token_type.h"
#include "doc/layout/results.h"
#include "doc/model/document.h"
#include "doc/model/vector.h"
#include "editor/session/ids.h"
#include "editor/session/token_types.h"

namespace pelm::editor::session {

// What the tokens panel list was built for: the design systems' generation and the scope.
struct Active {
  uint64_t generation = 0;
  doc::ds::DsScope scope;
  friend bool operator==(const Active&, const Active&) = default;
};
using PanelTokensCache = std::pair<Active, std::shared_ptr<const std::vector<PanelToken>>>;

// The token lists per (generation, scope, type) (editor/session/token_types.h).
using TokenCache = ListCache;

// The inspector's snapshot with the generations and selection it was built against.
struct InspectorCache {
  uint64_t edit_generation = 0;
  uint64_t design_generation = 0;
  std::vector<doc::Id> selection;
  std::any snapshot;
};

// The last duplicate: world box after it, the selection before and the copies, in order.
struct DupMemo {
  std::optional<std::array<double, 4>> bounds;
  std::vector<doc::Id> sources;
  std::vector<doc::Id> copies;
};

// The last paste: the clipboard's root ids as written, and the roots pastes of it created.
struct PasteMemo {
  std::vector<doc::Id> sources;
  IdSet pasted;
};

// A vector network as first captured for box scaling, with the box it had.
struct NetworkOrigin {
  doc::VectorNetwork network;
  double width = 0;
  double height = 0;
};
using NetworkOrigins = std::unordered_map<doc::Id, NetworkOrigin, base::IdHash>;
// Numbers recorded for pins, per element and axis (true: vertical).
using PinOffsets = std::map<std::pair<doc::Id, bool>, std::array<double, 2>>;
// Elements whose pins still have to be applied.
using PinPending = std::map<doc::Id, std::array<double, 2>>;

// Settling's optional checker of scene deltas: the page and layout as last settled, and the
// first mismatch between the deltas sent and a full diff (kept once found).
struct DeltaCheck {
  doc::Document previous_document;
  doc::layout::Layout previous_layout;
  std::optional<std::string> first_error;
};

// The project's asset folders, shared between the project and its sessions.
struct AssetRoots {
  std::optional<std::filesystem::path> folder;   // the design's folder
  std::optional<std::filesystem::path> staging;  // the untitled or imported design's staging
  std::optional<std::filesystem::path> store;    // where new assets are written
  std::map<std::string, std::filesystem::path> aliases;  // reference text → copied asset

  // The file an image reference names. An alias is tried under the folder, then the staging
  // folder. A reference made only of plain names ("Assets/a.png") is tried the same way and
  // otherwise answers the folder's (missing) file, or the reference itself without a folder.
  // Absolute paths, URLs ("://") and any reference without a folder come back unchanged; other
  // references ("../x.png", "~/x.png") are joined to the folder.
  //   roots.resolve("Assets/a.png")   // "/d/Assets/a.png", or "/staging/Assets/a.png"
  //   roots.resolve("https://x/a.png")  // unchanged
  std::filesystem::path resolve(std::string_view reference) const;
};

// The width of a board title in screen pixels.
using TitleMeasure = std::function<double(std::string_view)>;
// Characters (Unicode scalar values) × 11 × 0.6: an 11-pixel font, glyphs 0.6 em wide.
double rough_measure(std::string_view title);
std::shared_ptr<const TitleMeasure> rough_title_measure();

}  // namespace pelm::editor::session
