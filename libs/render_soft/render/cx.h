// The per-render context: the page being drawn, its layout, the memos of one render and the
// accounting of its live working memory.
//
//   Cx cx{&page, &layout};
//   std::optional<DRect> vb = visual_bounds(cx, warnings, element, base);
//
// Memory limit. Every plane that stays alive while the subtree below it is drawn (layers,
// backdrop copies, composites, clip masks, effect planes and masks) is charged to the render
// before it is allocated and released when it is freed, so nesting cannot grow without bound:
//
//   std::optional<LiveCharge> held = LiveCharge::take(cx, warnings, plane_bytes(w, h, 4));
//   if (!held) return;             // over the limit: draw nothing of this element
//   ... allocate and use the plane; keep `held` exactly as long as the plane ...
//
// A refused charge adds MEMORY_LIMIT_WARNING once and is treated like a failed allocation.
// Short-lived scratch memory that is freed before anything else is drawn (a shape's coverage
// mask, a row buffer) need not be charged.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/id_hash.h"
#include "doc/layout/results.h"
#include "doc/model/document.h"
#include "render_soft/render/geometry.h"
#include "render_soft/render/warnings.h"
#include "render_soft/styles/styles.h"
#include "text/fonts/fonts.h"
#include "text/layout/layout.h"

namespace pelm::soft {

// Live working bytes of one render (layers, composites, masks) may not pass this.
inline constexpr uint64_t MAX_LIVE_BYTES = uint64_t{2} << 30;

inline constexpr const char* MEMORY_LIMIT_WARNING =
    "some layers were not drawn: the render reached its memory limit";

// Bytes of a w × h plane of `per_pixel` bytes, saturating (negative sizes count as 0).
uint64_t plane_bytes(int64_t w, int64_t h, uint64_t per_pixel);

struct Cx {
  const doc::Document* doc = nullptr;
  const doc::layout::Layout* layout = nullptr;
  std::optional<std::unordered_map<std::string, doc::Id>> targets;
  std::unordered_map<doc::Id, std::optional<DRect>, base::IdHash> bounds;
  std::unordered_map<doc::Id, bool, base::IdHash> backdrops;
  // Laid-out texts by element id, and what they are laid out with (none: texts have no ink).
  std::unordered_map<doc::Id, std::shared_ptr<const text::TextLayout>, base::IdHash> texts;
  text::fonts::Fonts* fonts = nullptr;
  const Styles* styles = nullptr;
  // Bytes of the working planes alive right now, and the most they may reach.
  uint64_t live_bytes = 0;
  uint64_t live_limit = MAX_LIVE_BYTES;
  uint64_t live_peak = 0;  // the most `live_bytes` has held

  // The element id behind a text key: "#" and a handle, or a name; built on first use.
  std::optional<doc::Id> target(const std::string& key);

  // Charges `bytes` to the render; false, with MEMORY_LIMIT_WARNING added and nothing
  // charged, when that would take the live bytes past `live_limit`.
  bool reserve(Warnings& warnings, uint64_t bytes);
  // Gives back bytes charged by `reserve`.
  void release(uint64_t bytes) { live_bytes -= std::min(bytes, live_bytes); }
};

// A charge held for the lifetime of a plane: released when destroyed. Move-only.
class LiveCharge {
 public:
  static std::optional<LiveCharge> take(Cx& cx, Warnings& warnings, uint64_t bytes) {
    if (!cx.reserve(warnings, bytes)) return std::nullopt;
    return LiveCharge(cx, bytes);
  }
  LiveCharge(LiveCharge&& o) noexcept : cx_(std::exchange(o.cx_, nullptr)), bytes_(o.bytes_) {}
  LiveCharge& operator=(LiveCharge&& o) noexcept {
    if (this != &o) {
      if (cx_) cx_->release(bytes_);
      cx_ = std::exchange(o.cx_, nullptr);
      bytes_ = o.bytes_;
    }
    return *this;
  }
  LiveCharge(const LiveCharge&) = delete;
  LiveCharge& operator=(const LiveCharge&) = delete;
  ~LiveCharge() {
    if (cx_) cx_->release(bytes_);
  }
  uint64_t bytes() const { return bytes_; }

 private:
  LiveCharge(Cx& cx, uint64_t bytes) : cx_(&cx), bytes_(bytes) {}
  Cx* cx_;
  uint64_t bytes_;
};

}  // namespace pelm::soft
