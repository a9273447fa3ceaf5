#include "doc/layout/relayout.h"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "doc/layout/engine.h"

namespace pelm::doc::layout {
namespace {

// The element a path leads to, or null when an index picks nothing.
const Element* resolve_path(const Document& doc, const Path& p, size_t len) {
  if (len == 0 || p[0] >= doc.roots.size()) return nullptr;
  const Element* e = &doc.roots[p[0]];
  for (size_t i = 1; i < len; ++i) {
    if (p[i] >= e->children.size()) return nullptr;
    e = &e->children[p[i]];
  }
  return e;
}

bool is_boundary(const Element& a, bool top_level, const Layout& layout) {
  const Dims d = top_level ? root_dims(a) : own_dims(a);
  if (!d.first.is<Dim::Fixed>() || !d.second.is<Dim::Fixed>()) return false;
  if (layout.contexts->empty() || !layout.contexts->contains(a.id)) return false;
  return !lays_out_flow(a);
}

bool is_prefix(const Path& a, const Path& b) {
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

struct Job {
  const Element* el;
  bool top_level;
  Ctx ctx;
  Placement parent;
  Id parent_id;
};

// Whether another element among its siblings has an element's id: placing it again would then
// overwrite a placement that is not its own, where a full layout sees the repeated id. The ids
// that repeat are counted once per list of siblings, so many dirty siblings cost one pass.
class RepeatedIds {
 public:
  bool shared(const Element& el, std::span<const Element> siblings) {
    auto [at, fresh] = repeated_.try_emplace(siblings.data());
    if (fresh) {
      std::unordered_map<uint64_t, uint32_t> seen;
      seen.reserve(siblings.size());
      for (const Element& s : siblings)
        if (++seen[s.id.value] == 2) at->second.insert(s.id.value);
    }
    return at->second.contains(el.id.value);
  }

 private:
  std::unordered_map<const Element*, std::unordered_set<uint64_t>> repeated_;
};

}  // namespace

std::optional<IdMap<std::optional<Placement>>> relayout(const Document& doc, TextMeasurer& measurer, Layout& layout,
                                                        const std::vector<Path>& dirty, const std::vector<Id>& removed) {
  if (!layout.contexts) return std::nullopt;

  std::vector<Path> starts;
  starts.reserve(dirty.size());
  for (const Path& p : dirty) {
    const size_t n = p.size();
    if (n == 0 || p[0] >= doc.roots.size()) return std::nullopt;
    if (n == 1) {
      starts.push_back(p);
      continue;
    }
    if (!resolve_path(doc, p, n)) return std::nullopt;
    size_t start_len = 1;
    for (size_t k = n - 1; k >= 1; --k) {
      if (is_boundary(*resolve_path(doc, p, k), k == 1, layout)) {
        start_len = k + 1;
        break;
      }
    }
    starts.emplace_back(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(start_len));
  }

  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::vector<Path> kept;
  for (Path& s : starts)
    if (kept.empty() || !is_prefix(kept.back(), s)) kept.push_back(std::move(s));

  std::vector<Job> jobs;
  jobs.reserve(kept.size());
  RepeatedIds repeated;
  for (const Path& s : kept) {
    const Element* el = resolve_path(doc, s, s.size());
    if (!el) return std::nullopt;
    if (s.size() == 1) {
      if (repeated.shared(*el, doc.roots)) return std::nullopt;
      jobs.push_back({el, true, {}, {}, Id{}});
      continue;
    }
    const Element* parent = resolve_path(doc, s, s.size() - 1);
    if (repeated.shared(*el, parent->children)) return std::nullopt;
    auto ctx = layout.contexts->find(parent->id);
    auto placed = layout.placed.find(parent->id);
    if (ctx == layout.contexts->end() || placed == layout.placed.end()) return std::nullopt;
    jobs.push_back({el, false, ctx->second, placed->second, parent->id});
  }

  IdMap<std::optional<Placement>> previous;
  previous.reserve(removed.size() + 2 * jobs.size());
  IdMap<Ctx> contexts = std::move(*layout.contexts);
  layout.contexts.reset();
  IdMap<std::pair<double, double>> hugs = std::move(layout.hug_offsets);
  layout.hug_offsets = {};
  // Rather than a copy of every hug offset, the ones this call touches, as they were.
  IdMap<std::optional<std::pair<double, double>>> hugs_before;
  auto remember_hug = [&](Id id) {
    if (hugs_before.contains(id)) return;
    auto it = hugs.find(id);
    hugs_before.try_emplace(id, it == hugs.end() ? std::nullopt : std::optional(it->second));
  };

  for (Id id : removed) {
    std::optional<Placement> old;
    if (auto it = layout.placed.find(id); it != layout.placed.end()) {
      old = it->second;
      layout.placed.erase(it);
    }
    contexts.erase(id);
    remember_hug(id);
    hugs.erase(id);
    previous.try_emplace(id, old);
  }

  Engine engine(measurer);
  engine.memos.reserve(jobs.size());
  std::vector<std::pair<Id, std::optional<Id>>> moved;
  Out out{{}, layout.placed, hugs, &contexts, &previous, false, &hugs_before, &moved};
  for (const Job& job : jobs) {
    const Element& el = *job.el;
    if (job.top_level) {
      place(engine, el, engine.add_node(), root_dims(el), Given{}, Parent{}, position_of(el), 1,
            lays_out_flow(el) ? 1 : 0, out);
      continue;
    }
    const Ctx& c = job.ctx;
    const Placement& p = job.parent;
    Dims dims = own_dims(el);
    if (!c.w_definite && dims.first.is<Dim::Fill>()) dims.first = Dim::Hug{};
    if (!c.h_definite && dims.second.is<Dim::Fill>()) dims.second = Dim::Hug{};
    const Given offered{c.w_definite ? std::optional(p.local.w) : std::nullopt,
                        c.h_definite ? std::optional(p.local.h) : std::nullopt};
    const Parent parent{std::pair{p.local.w, p.local.h}, p.world.x, p.world.y, 0, 0, false, job.parent_id};
    place(engine, el, engine.add_node(), dims, offered, parent, position_of(el), c.depth + 1,
          c.al_depth + (lays_out_flow(el) ? 1 : 0), out);
  }

  // An element placed under a new parent is either moved (its old parent was placed again or
  // removed here, so the old place is gone) or a new element that took the id of one still
  // standing elsewhere, which a full layout reports as a repeated id.
  const bool id_taken = std::any_of(moved.begin(), moved.end(), [&](const auto& m) {
    return !m.second || !previous.contains(*m.second);
  });
  if (out.warnings.empty() && !out.duplicate && !id_taken) {
    layout.hug_offsets = std::move(hugs);
    layout.contexts = std::move(contexts);
    return previous;
  }
  for (const auto& [id, old] : previous) {
    if (old) layout.placed[id] = *old;
    else layout.placed.erase(id);
  }
  for (const auto& [id, old] : hugs_before) {
    if (old) hugs[id] = *old;
    else hugs.erase(id);
  }
  layout.hug_offsets = std::move(hugs);
  return std::nullopt;
}

}  // namespace pelm::doc::layout
