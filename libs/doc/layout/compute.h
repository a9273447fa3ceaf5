// Laying out a whole page. `compute` gives the boxes; `compute_resumable` also keeps the context
// of every element so that `relayout` (relayout.h) can later re-place only what an edit touched,
// and returns the warnings for subtrees nested too deeply.
//
//   auto [layout, warnings] = compute_resumable(page, measurer);
//   for (const LayoutWarning& w : warnings) base::log_warning(w.message());
#pragma once

#include <utility>
#include <vector>

#include "doc/layout/measure.h"
#include "doc/layout/results.h"
#include "doc/model/document.h"

namespace pelm::doc::layout {

Layout compute(const Document& doc, TextMeasurer& measurer);
std::pair<Layout, std::vector<LayoutWarning>> compute_resumable(const Document& doc, TextMeasurer& measurer);
std::pair<Layout, std::vector<LayoutWarning>> full(const std::vector<Element>& roots, TextMeasurer& measurer,
                                                   bool resumable);

}  // namespace pelm::doc::layout
