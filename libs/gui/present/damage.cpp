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

constexpr size_t NO_ITEM = SIZE_MAX;

// What the painter knows when it reaches each item of a list: the clip in force and the
// innermost opacity group (the index of its PushOpacity) the item is drawn in.
struct Context {
  std::vector<IntRect> clip;
  std::vector<size_t> group;
};

Context contexts(const DisplayList& list, float scale, IntRect bounds) {
  Context cx;
  std::vector<IntRect> clips{bounds};
  std::vector<size_t> groups;
  cx.clip.reserve(list.size());
  cx.group.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const DisplayItem& item = list.items()[i];
    cx.clip.push_back(clips.back());
    cx.group.push_back(groups.empty() ? NO_ITEM : groups.back());
    if (const auto* c = std::get_if<PushClip>(&item)) {
      IntRect r{internal::round_i32(double(c->bounds.x) * scale),
                internal::round_i32(double(c->bounds.y) * scale),
                internal::round_i32(double(c->bounds.right()) * scale),
                internal::round_i32(double(c->bounds.bottom()) * scale)};
      clips.push_back(clips.back().intersect(r));
    } else if (std::holds_alternative<PopClip>(item)) {
      if (clips.size() > 1) clips.pop_back();
    } else if (std::holds_alternative<PushOpacity>(item)) {
      groups.push_back(i);
    } else if (std::holds_alternative<PopOpacity>(item)) {
      if (!groups.empty()) groups.pop_back();
    }
  }
  return cx;
}

// Clip changes and group ends paint nothing themselves: what they do is in each item's context.
bool neutral(const DisplayItem& item) {
  return std::holds_alternative<PushClip>(item) || std::holds_alternative<PopClip>(item) ||
         std::holds_alternative<PopOpacity>(item);
}

// Items further ahead than this are not searched for a counterpart: a change that large
// repaints what it covers instead.
constexpr size_t LOOKAHEAD = 256;

// Pairs the items of two lists in paint order: a pair paints the same pixels in the same clip,
// inside groups that are themselves paired. Items left unpaired are what changed.
class Aligner {
 public:
  Aligner(const DisplayList& a, const DisplayList& b, float scale, IntRect bounds)
      : a_(a),
        b_(b),
        ca_(contexts(a, scale, bounds)),
        cb_(contexts(b, scale, bounds)),
        partner_(a.size(), NO_ITEM) {}

  bool pairs(size_t i, size_t j) const {
    const DisplayItem& x = a_.items()[i];
    const DisplayItem& y = b_.items()[j];
    if (neutral(x) || neutral(y)) return false;
    size_t ga = ca_.group[i], gb = cb_.group[j];
    bool groups = ga == NO_ITEM ? gb == NO_ITEM : partner_[ga] == gb && gb != NO_ITEM;
    return groups && ca_.clip[i] == cb_.clip[j] && same_paint(x, y);
  }

  // Runs the pairing; `changed(list, index)` is called for every unpaired painting item.
  template <class F>
  void run(F changed) {
    size_t i = 0, j = 0, n = a_.size(), m = b_.size();
    while (i < n || j < m) {
      if (i < n && neutral(a_.items()[i])) {
        ++i;
        continue;
      }
      if (j < m && neutral(b_.items()[j])) {
        ++j;
        continue;
      }
      if (i < n && j < m && pairs(i, j)) {
        partner_[i++] = j++;
        continue;
      }
      // Resynchronise at the nearest item ahead on either side that pairs.
      size_t skip_a = 0, skip_b = 0;
      for (size_t k = 1; k <= LOOKAHEAD && (i + k < n || j + k < m); ++k) {
        if (i < n && j + k < m && pairs(i, j + k)) {
          skip_b = k;
          break;
        }
        if (j < m && i + k < n && pairs(i + k, j)) {
          skip_a = k;
          break;
        }
      }
      if (skip_a == 0 && skip_b == 0) {
        if (i < n) changed(0, i++);
        if (j < m) changed(1, j++);
        continue;
      }
      for (; skip_a > 0; --skip_a, ++i)
        if (!neutral(a_.items()[i])) changed(0, i);
      for (; skip_b > 0; --skip_b, ++j)
        if (!neutral(b_.items()[j])) changed(1, j);
    }
  }

  const Context& context(int list) const { return list == 0 ? ca_ : cb_; }

 private:
  const DisplayList& a_;
  const DisplayList& b_;
  Context ca_, cb_;
  std::vector<size_t> partner_;  // for items of `a_`: the paired item of `b_`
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
  Aligner aligner(before, after, scale, bounds);
  std::vector<IntRect> rects;
  aligner.run([&](int list, size_t i) {
    const DisplayList& l = list == 0 ? before : after;
    IntRect clip = aligner.context(list).clip[i];
    // A group that changed repaints what it holds: its items are unpaired too.
    rects.push_back(item_device_bounds(l.items()[i], scale).intersect(clip).intersect(bounds));
  });
  return merge_damage(std::move(rects), 32);
}

}  // namespace pelm::gui
