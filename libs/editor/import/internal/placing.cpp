/*
 * Makes the id mint, checks the drop numbers, lays out a detached document and finally inserts and
 * selects the placed elements. Callers check first and insert last, so bad numbers are refused
 * before the page changes. The session supplies ids, text measurer and selection throughout.
 */
#include "editor/import/internal/placing.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "doc/layout/compute.h"
#include "editor/command/checks.h"
#include "editor/internal/no_text.h"

namespace pelm::editor::import::internal {

namespace {

using editor::internal::NoText;

}  // namespace

session::Mint mint_for(const session::Session& s) {
  return session::Mint::with_cache(session::random_seed(), s.index, &s.document,
                                   s.layer_registry);
}

session::EditorResult<void> check_drop(const std::optional<command::XY>& at,
                                       const std::optional<command::View>& view) {
  if (at) {
    if (auto r = command::check_coord("x", at->first); !r) return r;
    if (auto r = command::check_coord("y", at->second); !r) return r;
  }
  if (view) {
    const std::pair<std::string_view, double> parts[] = {{"view x", view->x},
                                                         {"view y", view->y},
                                                         {"view width", view->w},
                                                         {"view height", view->h}};
    // The first failing part decides the error, so the order of this table is the order in which
    // problems are reported.
    for (const auto& [name, value] : parts)
      if (auto r = command::check_coord(name, value); !r) return r;
  }
  return {};
}

doc::layout::Layout layout_alone(const session::Session& s, const doc::Document& doc) {
  // Declared before the reference because `m` may bind to it and must stay valid through
  // `compute`.
  NoText none;
  doc::layout::TextMeasurer& m =
      s.measurer ? *s.measurer : static_cast<doc::layout::TextMeasurer&>(none);
  return doc::layout::compute(doc, m);
}

void insert_selected(session::Session& s, std::vector<session::Placed> placed,
                     std::vector<session::Step>& steps) {
  std::vector<doc::Id> ids;
  ids.reserve(placed.size());
  // The ids are copied out before `placed` is moved into the insertion.
  for (const session::Placed& p : placed) ids.push_back(p.element.id);
  s.insert(std::move(placed), steps);
  s.selection.set(ids);
}

}  // namespace pelm::editor::import::internal
