// Images on the clipboard: the asset rows that follow the Blueprint rows of a copy, naming the
// file behind each image reference of the copied fills, and bringing those files into the design
// a paste lands in.
//
//   std::string rows = asset_rows(roots, *s.asset_roots);
//   // vyx-asset ["Assets/a.png","/home/me/Poster/Assets/a.png"]
//   auto map = bring_in(*s.asset_roots, pasted_assets(page), fill_references(page.roots));
//   for (doc::Element& r : page.roots) r.walk_mut([&](doc::Element& e) { repoint_images(e, map);
//   });
//
// Pasted rows come from other programs, so `bring_in` copies a file only when a pasted fill
// references it, the file is a regular file reached without a link at its last component, holds
// at most 128 MiB and reads as one of the seven image formats; a paste copies at most 4,096 files
// and 512 MiB, never replaces anything already in the design and writes only inside its folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.h"
#include "editor/session/held.h"

namespace pelm::editor::clipboard {

// One asset row: an image reference and the absolute path of its file on the copying side.
using AssetRow = std::pair<std::string, std::filesystem::path>;
// Pasted reference → the reference of its copy in this design.
using ReferenceMap = std::map<std::string, std::string>;

inline constexpr std::string_view ASSET_ROW_PREFIX = "vyx-asset ";
inline constexpr uint64_t MAX_ASSET_FILE = uint64_t{128} << 20;
inline constexpr uint64_t MAX_ASSET_TOTAL = uint64_t{512} << 20;
inline constexpr size_t MAX_ASSET_ROWS = 4096;

// The image references of the fill layers of the elements and all their descendants: each image
// paint's `src` and `original`, each motion paint's `src`. Strokes, region fills and effects are
// not looked at.
std::set<std::string> fill_references(std::span<const doc::Element> elements);

// One row per reference of `fill_references` whose file (`AssetRoots::resolve`, a relative
// path made absolute) is a regular file, in byte order of the reference; possibly empty.
std::string asset_rows(std::span<const doc::Element> elements, const session::AssetRoots& roots);
// The rows of the given references, as `asset_rows` writes them.
std::string rows_for(const std::set<std::string>& references, const session::AssetRoots& roots);

// The well-formed asset rows of a pasted document's tail, in order: "vyx-asset " followed by a
// JSON array of two strings whose second is an absolute path. Other lines are skipped silently.
std::vector<AssetRow> pasted_assets(const doc::Document& doc);

// Copies the files of the rows whose reference is in `referenced` into the design's store
// folder as "Assets/<content hash>.<extension>", and answers the references that changed. A row
// is skipped silently when its file fails a rule above, when this design already holds the same
// bytes under the row's reference, or when something other than the same bytes already lies at
// the destination. Nothing happens without a store folder.
ReferenceMap bring_in(const session::AssetRoots& roots, std::span<const AssetRow> rows,
                      const std::set<std::string>& referenced);

// Re-points the image and motion paints of the element's fill layers through the map; the
// element is rewritten (and marked edited) only when one of them names a key of the map.
void repoint_images(doc::Element& el, const ReferenceMap& map);

}  // namespace pelm::editor::clipboard
