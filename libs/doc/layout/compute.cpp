#include "doc/layout/compute.h"

#include "doc/layout/engine.h"

namespace pelm::doc::layout {

Layout compute(const Document& doc, TextMeasurer& measurer) { return full(doc.roots, measurer, false).first; }

std::pair<Layout, std::vector<LayoutWarning>> compute_resumable(const Document& doc, TextMeasurer& measurer) {
  return full(doc.roots, measurer, true);
}

std::pair<Layout, std::vector<LayoutWarning>> full(const std::vector<Element>& roots, TextMeasurer& measurer,
                                                   bool resumable) {
  // Sizing every table once up front: growing one of a large page rebuilds it several times.
  // A size is remembered for about one element in two: those that have children or text.
  uint64_t count = 0, sizable = 0;
  walk_all(roots, [&](const Element& el) {
    ++count;
    if (!el.children.empty() || el.kind.is<ElementKind::Text>()) ++sizable;
  });
  Engine engine(measurer);
  engine.nodes.reserve(count);
  engine.memos.reserve(sizable);

  Layout layout;
  layout.placed.reserve(count);
  if (resumable) {
    layout.contexts.emplace();
    layout.contexts->reserve(count);
  }
  Out out{{}, layout.placed, layout.hug_offsets, layout.contexts ? &*layout.contexts : nullptr, nullptr, false};
  out.append = true;
  for (const Element& root : roots) {
    place(engine, root, engine.add_node(), root_dims(root), Given{}, Parent{}, position_of(root), 1,
          lays_out_flow(root) ? 1 : 0, out);
  }
  out.finish();
  if (layout.contexts && (!out.warnings.empty() || out.duplicate)) layout.contexts.reset();
  return {std::move(layout), std::move(out.warnings)};
}

}  // namespace pelm::doc::layout
