// The per-render context: the page being drawn, its layout and the memos of one render.
//
//   Cx cx{&page, &layout};
//   std::optional<DRect> vb = visual_bounds(cx, warnings, element, base);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/id_hash.h"
#include "doc/layout/results.h"
#include "doc/model/document.h"
#include "render_soft/render/geometry.h"

namespace pelm::soft {

// Live working bytes of one render (layers, composites, bands) may not pass this.
inline constexpr uint64_t MAX_LIVE_BYTES = uint64_t{2} << 30;

struct Cx {
  const doc::Document* doc = nullptr;
  const doc::layout::Layout* layout = nullptr;
  std::optional<std::unordered_map<std::string, doc::Id>> targets;
  std::unordered_map<doc::Id, std::optional<DRect>, base::IdHash> bounds;
  std::unordered_map<doc::Id, bool, base::IdHash> backdrops;
  // Bytes of the working surfaces alive right now.
  uint64_t live_bytes = 0;

  // The element id behind a text key: "#" and a handle, or a name; built on first use.
  std::optional<doc::Id> target(const std::string& key);
};

}  // namespace pelm::soft
