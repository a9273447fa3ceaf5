#include "doc/layout/compute.h"

#include "doc/layout/engine.h"

namespace pelm::doc::layout {

Layout compute(const Document& doc, TextMeasurer& measurer) { return full(doc.roots, measurer, false).first; }

std::pair<Layout, std::vector<LayoutWarning>> compute_resumable(const Document& doc, TextMeasurer& measurer) {
  return full(doc.roots, measurer, true);
}

std::pair<Layout, std::vector<LayoutWarning>> full(const std::vector<Element>& roots, TextMeasurer& measurer,
                                                   bool resumable) {
  uint64_t count = 0;
  walk_all(roots, [&](const Element&) { ++count; });

  Layout layout;
  layout.placed.reserve(count);
  if (resumable) {
    layout.contexts.emplace();
    layout.contexts->reserve(count);
  }
  Engine engine(measurer);
  Out out{{}, layout.placed, layout.hug_offsets, layout.contexts ? &*layout.contexts : nullptr, nullptr, false};
  for (const Element& root : roots) {
    place(engine, root, root_dims(root), Given{}, Parent{}, position_of(root), 1, lays_out_flow(root) ? 1 : 0, out);
  }
  if (layout.contexts && (!out.warnings.empty() || out.duplicate)) layout.contexts.reset();
  return {std::move(layout), std::move(out.warnings)};
}

}  // namespace pelm::doc::layout
