// Test support for the session tests: random property edits of one element, and very deep pages.
#pragma once

#include <cstdint>
#include <vector>

#include "doc/delta/testing/gen.h"
#include "doc/layout/results.h"
#include "doc/model/document.h"

namespace pelm::editor::session::testing {

using doc::delta::testing::Rng;

// One random property edit of `el`: position, size, rotation (quarter turns included), flips,
// flags, pins, oriented boxes, component data, auto layout, fills. Edits that move or resize the
// element also change its placement in `layout` (sometimes removing or adding it).
inline void poke(Rng& r, doc::Element& el, doc::layout::Layout& layout) {
  using namespace pelm::doc;
  auto placement = [&]() -> layout::Placement& { return layout.placed[el.id]; };
  switch (r.below(12)) {
    case 0:
      el.position = Position{Coord::Value{double(r.below(50))}, Coord::Value{double(r.below(50))}};
      placement().local.x = double(r.below(50));
      break;
    case 1:
      placement().local.w = double(r.below(80));
      placement().local.h = double(r.below(80));
      break;
    case 2: {
      const double turns[] = {0, 90, -270, 450, 180, 33.5, -12};
      const double t = turns[r.below(7)];
      el.rare.mut().rotation = t;
      if (r.chance(50)) placement().rotation = t;
      break;
    }
    case 3:
      el.flip = r.chance(30) ? std::nullopt : std::optional(std::pair{r.chance(50), r.chance(50)});
      break;
    case 4:
      el.flags.hidden = !el.flags.hidden;
      break;
    case 5:
      el.flags.locked = !el.flags.locked;
      el.flags.abs = r.chance(30);
      break;
    case 6: {
      const Pin pins[] = {Pin::Leading, Pin::Trailing, Pin::Both};
      el.pin = r.chance(30) ? std::nullopt
                            : std::optional(std::pair{pins[r.below(3)], pins[r.below(3)]});
      break;
    }
    case 7:
      if (el.rare->obb)
        el.rare.mut().obb = std::nullopt;
      else
        el.rare.mut().obb = std::array<double, 8>{0, 0, 1, 0, 1, 1, 0, 1};
      break;
    case 8: {
      ComponentProps& c = el.rare.mut().component.mut();
      c.comp = r.chance(50);
      c.slot = r.chance(30);
      c.variant =
          r.chance(50) ? std::optional(std::vector<AxisValue>{{"size", "l"}}) : std::nullopt;
      c.ov = r.chance(50) ? std::optional(std::vector<std::string>{"parentData"}) : std::nullopt;
      break;
    }
    case 9:
      if (el.kind.is<ElementKind::AutoLayout>())
        el.kind = ElementKind::Frame{};
      else if (el.kind.is<ElementKind::Frame>())
        el.kind = ElementKind::AutoLayout{AutoLayout{}};
      break;
    case 10:
      if (r.chance(50))
        layout.placed.erase(el.id);
      else
        placement().local.y = double(r.below(40));
      break;
    default:
      el.fills.clear();
      break;
  }
}

// `depth` groups, each the only child of the one before.
inline doc::Document deep_page(uint64_t depth) {
  doc::Document page;
  page.roots.emplace_back(doc::Id{1}, doc::ElementKind::Group{});
  doc::Element* at = &page.roots.back();
  for (uint64_t i = 2; i <= depth; ++i) {
    at->children.emplace_back(doc::Id{i}, doc::ElementKind::Group{});
    at = &at->children.back();
  }
  return page;
}

}  // namespace pelm::editor::session::testing
