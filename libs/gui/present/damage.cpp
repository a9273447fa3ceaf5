#include "gui/present/damage.h"

#include <algorithm>
#include <cmath>

#include "gui/internal/numbers.h"

namespace pelm::gui {

namespace {

using raster::IntRect;

IntRect device_rect(const Bounds& b, float scale, double grow) {
  return {internal::floor_i32(double(b.x) * scale - grow),
          internal::floor_i32(double(b.y) * scale - grow),
          internal::ceil_i32(double(b.right()) * scale + grow),
          internal::ceil_i32(double(b.bottom()) * scale + grow)};
}

bool same_glyph(const PlacedGlyph& a, const PlacedGlyph& b) {
  return a.face == b.face && a.glyph == b.glyph && a.weight == b.weight && a.x == b.x && a.y == b.y;
}

// Whether two items paint the same pixels (the node an item belongs to does not paint).
bool same_paint(const DisplayItem& a, const DisplayItem& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b);
        if constexpr (std::is_same_v<T, Quad>) {
          return x.bounds == y.bounds && x.radii == y.radii && x.background == y.background &&
                 x.border_widths == y.border_widths && x.border_color == y.border_color;
        } else if constexpr (std::is_same_v<T, Shadow>) {
          return x.bounds == y.bounds && x.radii == y.radii && x.shadow == y.shadow;
        } else if constexpr (std::is_same_v<T, Checker>) {
          return x.bounds == y.bounds && x.radii == y.radii && x.pattern == y.pattern;
        } else if constexpr (std::is_same_v<T, GlyphRun>) {
          return x.origin == y.origin && x.font_size == y.font_size && x.color == y.color &&
                 std::equal(x.glyphs.begin(), x.glyphs.end(), y.glyphs.begin(), y.glyphs.end(),
                            same_glyph);
        } else if constexpr (std::is_same_v<T, Icon>) {
          return x.bounds == y.bounds && x.asset == y.asset && x.color == y.color &&
                 x.quarter_turns == y.quarter_turns;
        } else if constexpr (std::is_same_v<T, Image>) {
          // Pixmaps are shared and immutable: the same pixmap paints the same pixels.
          return x.bounds == y.bounds && x.radii == y.radii && x.pixmap == y.pixmap;
        } else if constexpr (std::is_same_v<T, PushClip>) {
          return x.bounds == y.bounds;
        } else if constexpr (std::is_same_v<T, PushOpacity>) {
          return x.opacity == y.opacity || (std::isnan(x.opacity) && std::isnan(y.opacity));
        } else {
          return true;
        }
      },
      a);
}

// An opacity group an item is drawn in: where it opened and how opaque it is.
struct Group {
  size_t opened_at = 0;
  float opacity = 1;
  bool operator==(const Group& o) const {
    return opened_at == o.opened_at &&
           (opacity == o.opacity || (std::isnan(opacity) && std::isnan(o.opacity)));
  }
};

// Walks a list item by item keeping the clip and the groups as the painter does.
class Walker {
 public:
  Walker(const DisplayList& list, float scale, IntRect bounds) : list_(list), scale_(scale) {
    clips_.push_back(bounds);
  }
  bool has(size_t i) const { return i < list_.size(); }
  const DisplayItem& item(size_t i) const { return list_.items()[i]; }
  const IntRect& clip() const { return clips_.back(); }
  const std::vector<Group>& groups() const { return groups_; }
  // Where item `i` (current clip) may paint; empty for clip and group items.
  IntRect reach(size_t i) const { return item_device_bounds(item(i), scale_).intersect(clip()); }
  // Applies item `i` to the clip and group stacks.
  void step(size_t i) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, PushClip>) {
            IntRect r{internal::round_i32(double(v.bounds.x) * scale_),
                      internal::round_i32(double(v.bounds.y) * scale_),
                      internal::round_i32(double(v.bounds.right()) * scale_),
                      internal::round_i32(double(v.bounds.bottom()) * scale_)};
            clips_.push_back(clip().intersect(r));
          } else if constexpr (std::is_same_v<T, PopClip>) {
            if (clips_.size() > 1) clips_.pop_back();
          } else if constexpr (std::is_same_v<T, PushOpacity>) {
            groups_.push_back({i, v.opacity});
          } else if constexpr (std::is_same_v<T, PopOpacity>) {
            if (!groups_.empty()) groups_.pop_back();
          }
        },
        item(i));
  }

 private:
  const DisplayList& list_;
  float scale_;
  std::vector<IntRect> clips_;
  std::vector<Group> groups_;
};

bool near_or_overlapping(const IntRect& a, const IntRect& b) {
  constexpr int32_t SLACK = 8;
  return a.x0 <= b.x1 + SLACK && b.x0 <= a.x1 + SLACK && a.y0 <= b.y1 + SLACK &&
         b.y0 <= a.y1 + SLACK;
}

IntRect unite(const IntRect& a, const IntRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace

IntRect item_device_bounds(const DisplayItem& item, float scale) {
  return std::visit(
      [&](const auto& v) -> IntRect {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Quad> || std::is_same_v<T, Checker> ||
                      std::is_same_v<T, Icon> || std::is_same_v<T, Image>) {
          return device_rect(v.bounds, scale, 1);
        } else if constexpr (std::is_same_v<T, Shadow>) {
          const BoxShadow& sh = v.shadow;
          Bounds shape{v.bounds.x + sh.offset.x - sh.spread, v.bounds.y + sh.offset.y - sh.spread,
                       v.bounds.w + 2 * sh.spread, v.bounds.h + 2 * sh.spread};
          double sigma = internal::finite(double(sh.blur) / 2 * scale);
          double reach = sigma > 0 ? std::ceil(3.0 * sigma) + 1 : 0;
          return device_rect(shape, scale, reach + 1);
        } else if constexpr (std::is_same_v<T, GlyphRun>) {
          if (v.glyphs.empty()) return {};
          // Glyph images reach at most about an em left, above and below of their pen
          // position, and two to the right (wide and stacked glyphs included).
          float em = internal::nonneg(v.font_size);
          float x0 = v.glyphs[0].x, x1 = x0, y0 = v.glyphs[0].y, y1 = y0;
          for (const PlacedGlyph& g : v.glyphs) {
            x0 = std::min(x0, g.x);
            x1 = std::max(x1, g.x);
            y0 = std::min(y0, g.y);
            y1 = std::max(y1, g.y);
          }
          Bounds b{v.origin.x + x0 - em, v.origin.y + y0 - 2 * em, x1 - x0 + 3 * em,
                   y1 - y0 + 3 * em};
          return device_rect(b, scale, 2);
        } else {
          return IntRect{};
        }
      },
      item);
}

std::vector<IntRect> merge_damage(std::vector<IntRect> rects, size_t max_rects) {
  std::erase_if(rects, [](const IntRect& r) { return r.is_empty(); });
  // Repeatedly folds each rectangle into an earlier one it touches, until nothing changes.
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t i = 0; i < rects.size(); ++i) {
      for (size_t j = i + 1; j < rects.size();) {
        if (near_or_overlapping(rects[i], rects[j])) {
          rects[i] = unite(rects[i], rects[j]);
          rects[j] = rects.back();
          rects.pop_back();
          merged = true;
        } else {
          ++j;
        }
      }
    }
  }
  if (rects.size() > max_rects) {
    IntRect all = rects[0];
    for (const IntRect& r : rects) all = unite(all, r);
    rects.assign(1, all);
  }
  return rects;
}

std::vector<IntRect> display_list_damage(const DisplayList& before, const DisplayList& after,
                                         float scale, IntRect bounds) {
  Walker a(before, scale, bounds), b(after, scale, bounds);
  std::vector<IntRect> rects;
  size_t n = std::max(before.size(), after.size());
  for (size_t i = 0; i < n; ++i) {
    bool same = a.has(i) && b.has(i) && a.clip() == b.clip() && a.groups() == b.groups() &&
                same_paint(a.item(i), b.item(i));
    if (!same) {
      if (a.has(i)) rects.push_back(a.reach(i));
      if (b.has(i)) rects.push_back(b.reach(i));
    }
    if (a.has(i)) a.step(i);
    if (b.has(i)) b.step(i);
  }
  for (IntRect& r : rects) r = r.intersect(bounds);
  return merge_damage(std::move(rects), 32);
}

}  // namespace pelm::gui
