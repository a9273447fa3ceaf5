/*
 * Computes the corners of rotated boxes, reads remembered sizes and stores placed boxes. `put`
 * takes one element at a time and keeps placements, hug offsets and contexts in step. A full
 * computation appends entries unindexed and must end with `finish`, which builds the indexes and
 * notes repeated ids. Otherwise each put overwrites its entry at once and, for a relayout, saves
 * what it replaced.
 */
#include "doc/layout/results.h"

#include <cmath>

#include "doc/layout/numbers.h"

namespace pelm::doc::layout {

std::string LayoutWarning::message() const {
  return "layout: " + id.to_string() + " not laid out (" +
         (kind == LayoutWarningKind::NestingTooDeep ? "NestingTooDeep" : "AutoLayoutTooDeep") + ", depth " +
         std::to_string(depth) + ")";
}

Corners corners_of(const Rect& r, double rotation) {
  double t = std::fmod(rotation, 360.0);
  if (t < 0) t += 360.0;
  double s, c;
  // Computed sines and cosines of quarter turns carry rounding errors, so these cases use whole
  // numbers. Both 450 and -270 degrees reduce to 90.
  if (t == 0) s = 0, c = 1;
  else if (t == 90) s = 1, c = 0;
  else if (t == 180) s = 0, c = -1;
  else if (t == 270) s = -1, c = 0;
  else {
    const double a = rotation * M_PI / 180.0;
    s = std::sin(a);
    c = std::cos(a);
  }
  const double hw = r.w * 0.5, hh = r.h * 0.5, cx = r.x + hw, cy = r.y + hh;
  return {cx - c * hw + s * hh, cy - s * hw - c * hh,  //
          cx + c * hw + s * hh, cy + s * hw - c * hh,  //
          cx + c * hw - s * hh, cy + s * hw + c * hh,  //
          cx - c * hw - s * hh, cy - s * hw + c * hh};
}

Corners Placement::local_corners() const { return corners_of(local, rotation); }

std::optional<Corners> Layout::world_corners(Id id) const {
  const Placement* p = get(id);
  if (!p) return std::nullopt;
  return corners_of(p->world, p->rotation);
}

double remembered(const Element& el, bool horizontal) {
  if (!el.size) return 0;
  const Dim& d = horizontal ? el.size->w : el.size->h;
  double v = 0;
  if (auto* f = d.get_if<Dim::Fixed>()) v = f->value;
  else if (auto* h = d.get_if<Dim::Hug>()) v = h->last.value_or(0);
  else if (el.size->ext) v = horizontal ? el.size->ext->first : el.size->ext->second;
  return size_clamp(v);
}

void Out::put(Id id, const Placement& placement, const Ctx& ctx, double off_x, double off_y) {
  // Only the first put of an id saves its offsets; a second would save a value written by this
  // same run.
  if (hug_previous && !hug_previous->contains(id)) {
    auto it = hug_offsets.find(id);
    hug_previous->try_emplace(id, it == hug_offsets.end() ? std::nullopt : std::optional(it->second));
  }
  if (append && !hugged.empty()) {
    // A power of two bits; the top bits of the product pick one.
    const uint64_t bit = (id.value * 0x9E3779B97F4A7C15ULL) >> 32;
    const size_t word = (bit >> 6) & (hugged.size() - 1);
    const uint64_t mask = uint64_t{1} << (bit & 63);
    if (off_x != 0 || off_y != 0) {
      hugged[word] |= mask;
      hug_offsets[id] = {off_x, off_y};
    } else if (hugged[word] & mask) {
      // A clear bit proves that this id has had no offset. A set bit may belong to another id, and
      // then the erase finds nothing.
      hug_offsets.erase(id);
    }
  } else if (off_x != 0 || off_y != 0) {
    hug_offsets[id] = {off_x, off_y};
  } else {
    hug_offsets.erase(id);
  }

  if (append) {
    placed.append_unindexed(id, placement);
    if (contexts) contexts->append_unindexed(id, ctx);
    return;
  }

  std::optional<Placement> old;
  auto [it, inserted] = placed.try_emplace(id, placement);
  if (!inserted) {
    old = it->second;
    it->second = placement;
  }
  // Taken before the insert below, which would make it true for the first put as well.
  const bool old_seen = previous && previous->contains(id);
  if (previous && !old_seen) previous->emplace(id, old);
  else if (old) duplicate = true;

  if (contexts) {
    Ctx& slot = (*contexts)[id];
    // A depth of 0 means the lookup above just created the entry, since placed elements count from
    // 1, so there is no earlier parent to report.
    if (moved && !old_seen && old && slot.depth != 0 && slot.parent != ctx.parent) moved->emplace_back(id, slot.parent);
    slot = ctx;
  }
}

void Out::finish() {
  if (!append) return;
  const bool repeated = placed.reindex();
  if (repeated) duplicate = true;
  // Both were appended the same ids in the same order, by `put`; a repeat left `placed` shorter.
  if (contexts) {
    if (repeated) contexts->reindex();
    else contexts->reindex_as_appended_with(placed);
  }
  append = false;
}

}  // namespace pelm::doc::layout
