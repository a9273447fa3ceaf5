// Fresh element and layer ids. A `Mint` draws from a SplitMix64 sequence, skipping 0, every id the
// page's elements use, every id it issued before and, for layer ids (and for element ids once it
// has gathered them), the layer ids of the document. One mint serves one building operation.
//
//   Mint mint(random_seed(), session.index);
//   doc::Id a = mint.element();
//   auto shared = std::make_shared<LayerIdCell>();          // several mints, one layer-id walk
//   Mint m2 = Mint::with_cache(random_seed(), index, &page, shared);
//   doc::Id layer = m2.layer();
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "base/flat_map.h"
#include "base/id_hash.h"
#include "doc/model/document.h"
#include "editor/session/index.h"

namespace pelm::editor::session {

using IdSet = std::unordered_set<doc::Id, base::IdHash>;

// The shared cell of layer ids known to be in use: empty until the first mint that needs it
// walks the document.
struct LayerIdCell {
  std::optional<IdSet> ids;
};

// One SplitMix64 step from state x: its output for the state advanced by the increment.
uint64_t splitmix_step(uint64_t x);

// From the clock, a process-wide call counter and the process id; two calls never repeat within
// one process.
uint64_t random_seed();

// A repeated element id: the id and the 1-based line of the second row that carries it.
struct RepeatedId {
  doc::Id id;
  std::optional<uint64_t> line;  // none when no row of the printed page could be matched

  friend bool operator==(const RepeatedId&, const RepeatedId&) = default;
};

// Of the ids the index found more than once, the one whose second row comes first in the page's
// text as printed (the text it was read from, for a page not edited since), with that row's line.
// Reads nothing and prints nothing when `duplicates` is empty.
//   first_repeated_id(page, index.duplicates)   // RepeatedId{0x…a1, 7}
std::optional<RepeatedId> first_repeated_id(const doc::Document& doc,
                                            const std::unordered_set<doc::Id, base::IdHash>& duplicates);

// "element id 00000000000000a1 is repeated on line 7: ids must be unique within a page"
std::string repeated_id_notice(const RepeatedId& repeated);

// Every layer id (fill, stroke, region fill, effect) of the document's elements.
IdSet layer_ids_of(const doc::Document& doc);

class Mint {
 public:
  // Avoids the page's element ids; `layer` avoids nothing more than that and its own ids.
  Mint(uint64_t seed, const SceneIndex& index);
  // Avoids the document's layer ids through the shared cell, built once for all mints sharing it.
  static Mint with_cache(uint64_t seed, const SceneIndex& index, const doc::Document* document,
                         std::shared_ptr<LayerIdCell> shared);

  doc::Id element();
  doc::Id layer();

 private:
  uint64_t draw();
  bool fresh(uint64_t candidate);  // not zero, not a page element, not issued; records it

  const SceneIndex* index_;
  base::FlatMap<doc::Id, bool, base::IdHash> issued_;
  uint64_t state_;
  const doc::Document* document_ = nullptr;
  std::optional<IdSet> layer_ids_;
  std::shared_ptr<LayerIdCell> shared_;
};

}  // namespace pelm::editor::session
