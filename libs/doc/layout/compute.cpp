#include "doc/layout/compute.h"

#include <array>
#include <span>

#include "doc/layout/engine.h"
#include "doc/layout/huge_pages.h"

namespace pelm::doc::layout {
namespace {

struct Counts {
  uint64_t all = 0;
  uint64_t sizable = 0;  // elements with children or text: those whose size is remembered
};

// Counts a list of siblings and everything below them, a list of siblings at a time in
// breadth-first order (the count does not depend on the order). Each element's kind and children
// are read, and on a page larger than the cache each read is a miss; the lists a few places ahead
// in the queue are asked for while one is counted, so that the misses overlap instead of
// following one another.
Counts count_elements(const std::vector<Element>& roots) {
  constexpr size_t AHEAD = 4;
  auto ask = [](std::span<const Element> list) {
    for (const Element& e : list) {
      __builtin_prefetch(&e.kind);
      __builtin_prefetch(&e.children);
    }
  };
  Counts c;
  std::vector<std::span<const Element>> lists{std::span<const Element>(roots)};
  for (size_t i = 0; i < lists.size(); ++i) {
    if (i + AHEAD < lists.size()) ask(lists[i + AHEAD]);
    const std::span<const Element> list = lists[i];
    c.all += list.size();
    for (const Element& e : list) {
      if (!e.children.empty()) {
        ++c.sizable;
        lists.emplace_back(e.children);
      } else if (e.kind.is<ElementKind::Text>()) {
        ++c.sizable;
      }
    }
  }
  return c;
}

}  // namespace

Layout compute(const Document& doc, TextMeasurer& measurer) { return full(doc.roots, measurer, false).first; }

std::pair<Layout, std::vector<LayoutWarning>> compute_resumable(const Document& doc, TextMeasurer& measurer) {
  return full(doc.roots, measurer, true);
}

std::pair<Layout, std::vector<LayoutWarning>> full(const std::vector<Element>& roots, TextMeasurer& measurer,
                                                   bool resumable) {
  // Sizing every table once up front: growing one of a large page rebuilds it several times.
  // A size is remembered for at most the elements that have children or text.
  const Counts counts = count_elements(roots);
  Engine engine(measurer);
  reserve_huge(engine.nodes, counts.all);
  reserve_huge(engine.memos, counts.sizable);

  Layout layout;
  layout.placed.reserve_unindexed(counts.all);
  if (resumable) {
    layout.contexts.emplace();
    layout.contexts->reserve_unindexed(counts.all);
  }
  Out out{{}, layout.placed, layout.hug_offsets, layout.contexts ? &*layout.contexts : nullptr, nullptr, false};
  out.append = true;
  std::array<uint64_t, 256> hugged{};  // a power of two words
  out.hugged = hugged;
  for (const Element& root : roots) {
    place(engine, root, engine.add_node(), root_dims(root), Given{}, Parent{}, position_of(root), 1,
          lays_out_flow(root) ? 1 : 0, out);
  }
  out.finish();
  if (layout.contexts && (!out.warnings.empty() || out.duplicate)) layout.contexts.reset();
  return {std::move(layout), std::move(out.warnings)};
}

}  // namespace pelm::doc::layout
