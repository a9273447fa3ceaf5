/*
 * Turns an instance's master reference into a node index and builds on that answer. References
 * resolve by id through the scene index, or by name through a table the constructor fills once; a
 * set is then narrowed to one variant by scoring axis values against the chosen ones. The
 * dependency walk repeats this for instances nested in each component it reaches, and the cycle
 * checks look for the components around a placement in its result. The name table borrows strings
 * from the document and node numbers from the index, so both must stay alive and unchanged while
 * the resolver is used.
 */
#include "editor/component/resolver.h"

#include <algorithm>

#include "doc/layout/results.h"
#include "doc/model/document.h"
#include "editor/component/data.h"
#include "editor/session/index.h"

namespace pelm::editor::component {

using session::Comp;
using session::Kind;

Resolver::Resolver(const doc::Document& doc, const session::SceneIndex& index,
                   const doc::layout::Layout& layout)
    : doc_(doc), index_(index), layout_(layout) {
  for (uint64_t i = 0; i < index_.nodes.size(); ++i) {
    if (!index_.nodes[i].comp.has(Comp::MASTER)) continue;
    const doc::Element* el = element(i);
    // try_emplace keeps the first node for a shared name: with masters 1 and 10 both named M, in
    // that order, the name finds 1.
    if (el && el->name) by_name_.try_emplace(*el->name, i);
  }
}

const doc::Element* Resolver::element(uint64_t node) const { return index_.element(doc_, node); }

// A set's child counts as a root of its own, so an id may name a single variant and the cycle
// checks can match one. Directives are left out here just as in variants().
bool Resolver::is_component_root(uint64_t node) const {
  const session::Node& n = index_.nodes[node];
  if (n.comp.has(Comp::MASTER)) return true;
  return n.parent && index_.nodes[*n.parent].comp.has(Comp::VARIANT_SET) && n.kind != Kind::Directive;
}

std::optional<uint64_t> Resolver::target(const doc::Target& t) const {
  std::optional<uint64_t> found;
  if (const auto* id = t.get_if<doc::Target::Id>()) {
    found = index_.get(id->id);
  } else {
    std::string_view name;
    if (const auto* n = t.get_if<doc::Target::Name>()) name = n->name;
    else if (const auto* w = t.get_if<doc::Target::Word>()) name = w->word;
    else return std::nullopt;
    if (auto it = by_name_.find(name); it != by_name_.end()) found = it->second;
  }
  // An id can name any layer, so the root test decides whether it is a component; an ordinary
  // frame's id ends as nothing.
  if (found && is_component_root(*found)) return found;
  return std::nullopt;
}

std::optional<uint64_t> Resolver::master_of(const doc::Element& el) const {
  const doc::Instance* inst = instance_of(el);
  // Such an instance points outside this page, and looking its master up here could hit an
  // unrelated component of the same name.
  if (!inst || inst->canvas || inst->library) return std::nullopt;
  return target(inst->master);
}

std::optional<uint64_t> Resolver::source_of(const doc::Element& el) const {
  auto m = master_of(el);
  // A reference by id may already name one variant. That is not a set, so it is returned as it
  // stands and the chosen values are not consulted.
  if (!m || !index_.nodes[*m].comp.has(Comp::VARIANT_SET)) return m;
  const auto& at = component_of(el).at;
  return pick_variant(*m, at ? &*at : nullptr);
}

std::vector<uint64_t> Resolver::variants(uint64_t set) const {
  std::vector<uint64_t> all, marked;
  for (uint64_t c : index_.nodes[set].children) {
    if (index_.nodes[c].kind == Kind::Directive) continue;
    all.push_back(c);
    if (index_.nodes[c].comp.has(Comp::VARIANT)) marked.push_back(c);
  }
  // One marked child is enough to shut out the unmarked ones. Both lists keep child order, which
  // settles ties in default_variant and pick_variant.
  return marked.empty() ? all : marked;
}

namespace {

// The name a declaration stands for once its operation is applied.
std::string_view decl_name(const doc::DeclOp& op) {
  if (const auto* k = op.get_if<doc::DeclOp::Keep>()) return k->name;
  if (const auto* a = op.get_if<doc::DeclOp::Add>()) return a->name;
  if (const auto* r = op.get_if<doc::DeclOp::Remove>()) return r->name;
  // Rename is taken as the only kind left and dereferenced unchecked, so a further kind of DeclOp
  // needs its own test above this line.
  return op.get_if<doc::DeclOp::Rename>()->to;
}

}  // namespace

// Declared axes come first and fix the order, then the variants add what they use. If size is
// declared with xl and the variants hold s/red, l/red and s/blue, the result is size {xl, s, l}
// and color {red, blue}.
std::vector<Axis> Resolver::axes(uint64_t set) const {
  std::vector<Axis> out;
  const doc::Element* el = element(set);
  if (el && component_of(*el).axes) {
    for (const doc::AxisDecl& d : *component_of(*el).axes) {
      if (d.name.is<doc::DeclOp::Remove>()) continue;
      Axis a{std::string(decl_name(d.name)), {}};
      if (d.values)
        for (const doc::ValueDecl& v : *d.values) a.values.emplace_back(decl_name(v.op));
      out.push_back(std::move(a));
    }
  }
  for (uint64_t v : variants(set)) {
    const doc::Element* ve = element(v);
    if (!ve || !component_of(*ve).variant) continue;
    for (const doc::AxisValue& val : *component_of(*ve).variant) {
      // A value without an axis name belongs to the first axis known so far. When this view points
      // into out[0], the search below finds that entry, so the push_back that could move the
      // string is not reached.
      std::string_view axis = val.axis.empty() ? (out.empty() ? std::string_view() : out[0].name)
                                               : std::string_view(val.axis);
      auto it = std::ranges::find(out, axis, &Axis::name);
      if (it == out.end()) out.push_back(Axis{std::string(axis), {val.value}});
      else if (std::ranges::find(it->values, val.value) == it->values.end())
        it->values.push_back(val.value);
    }
  }
  return out;
}

Coordinate Resolver::coordinate(uint64_t variant, const std::vector<Axis>& axes) const {
  Coordinate out;
  const doc::Element* el = element(variant);
  if (!el || !component_of(*el).variant) return out;
  const auto& values = *component_of(*el).variant;
  // Looping over the axes, not the values, gives axis order and at most one value per axis. An
  // axis the variant lacks is skipped, so the result can be shorter than the axis list.
  for (size_t k = 0; k < axes.size(); ++k) {
    for (const doc::AxisValue& v : values) {
      if (v.axis == axes[k].name || (k == 0 && v.axis.empty())) {
        out.push_back(doc::AxisValue{axes[k].name, v.value});
        break;
      }
    }
  }
  return out;
}

std::optional<uint64_t> Resolver::default_variant(uint64_t set) const {
  std::optional<uint64_t> best;
  double bx = 0, by = 0;
  for (uint64_t v : variants(set)) {
    double x = 0, y = 0;
    const doc::Element* el = element(v);
    const auto* px = el && el->position ? el->position->x.get_if<doc::Coord::Value>() : nullptr;
    const auto* py = el && el->position ? el->position->y.get_if<doc::Coord::Value>() : nullptr;
    // Both coordinates must be plain values: a centred x sends y to the layout as well. With no
    // placement either, the variant counts as lying at (0, 0).
    if (px && py && !index_.nodes[v].in_flow) {
      x = px->value, y = py->value;
    } else if (const doc::layout::Placement* p = layout_.get(index_.nodes[v].id)) {
      x = p->local.x, y = p->local.y;
    }
    // NaN compares as neither less nor greater, so it falls through to equal.
    const bool better = !best || y < by || (!(y > by) && x < bx);
    if (better) best = v, bx = x, by = y;
  }
  return best;
}

std::optional<uint64_t> Resolver::pick_variant(uint64_t set,
                                               const std::vector<doc::AxisValue>* chosen) const {
  const std::vector<uint64_t> vs = variants(set);
  if (vs.empty()) return std::nullopt;
  const std::optional<uint64_t> def = default_variant(set);
  if (!chosen || chosen->empty()) return def;
  const std::vector<Axis> ax = axes(set);
  // The default exists because the variant list is not empty. Starting from its values means an
  // axis the caller leaves out keeps the default's value.
  Coordinate wanted = coordinate(*def, ax);
  for (const doc::AxisValue& c : *chosen) {
    if (c.axis.empty() && ax.empty()) continue;
    const std::string& axis = c.axis.empty() ? ax[0].name : c.axis;
    // An axis the default has no value for is appended, which also raises the score needed for a
    // full match.
    auto it = std::ranges::find(wanted, axis, &doc::AxisValue::axis);
    if (it != wanted.end()) it->value = c.value;
    else wanted.push_back(doc::AxisValue{axis, c.value});
  }
  std::optional<uint64_t> best;
  size_t best_score = 0;
  for (uint64_t v : vs) {
    const Coordinate have = coordinate(v, ax);
    size_t score = 0;
    for (const doc::AxisValue& w : wanted)
      if (std::ranges::any_of(have, [&](const doc::AxisValue& h) {
            return h.axis == w.axis && h.value == w.value;
          }))
        ++score;
    if (score == wanted.size()) return v;
    // Only a higher score replaces the best, so the earlier variant wins a tie. Wanting (l, blue)
    // from s/red, l/red and s/blue scores 0, 1 and 1, and l/red is picked.
    if (!best || score > best_score) best = v, best_score = score;
  }
  return best;
}

NodeSet Resolver::dependencies(uint64_t start, bool exact) const {
  NodeSet visited;
  std::vector<uint64_t> stack{start};
  while (!stack.empty()) {
    const uint64_t n = stack.back();
    stack.pop_back();
    // Each node is expanded once, which ends the walk on pages that already hold cycles.
    if (!visited.insert(n).second) continue;
    // The range covers the node itself and its whole subtree, so instances at any depth are found
    // without recursion.
    for (uint64_t i = n; i < index_.nodes[n].end; ++i) {
      if (!index_.nodes[i].comp.has(Comp::INSTANCE)) continue;
      const doc::Element* el = element(i);
      auto m = el ? master_of(*el) : std::nullopt;
      if (!m) continue;
      if (!exact) {
        // Only a set has variants: a plain master's children are not components of their own.
        stack.push_back(*m);
        if (index_.nodes[*m].comp.has(Comp::VARIANT_SET))
          for (uint64_t v : variants(*m)) stack.push_back(v);
      } else if (index_.nodes[*m].comp.has(Comp::VARIANT_SET)) {
        const auto& at = component_of(*el).at;
        // Only the picked variant is followed; neither its set nor its siblings enter the result
        // through this instance.
        if (auto v = pick_variant(*m, at ? &*at : nullptr)) stack.push_back(*v);
      } else {
        stack.push_back(*m);
      }
    }
    // The variants' instances were already scanned as part of the set's range; this puts the
    // variants themselves into the result.
    if (!exact && index_.nodes[n].comp.has(Comp::VARIANT_SET))
      for (uint64_t v : variants(n)) stack.push_back(v);
  }
  return visited;
}

// Runs from the node outwards, itself included. Inside a variant it yields both the variant and
// its set.
std::vector<uint64_t> Resolver::enclosing_roots(uint64_t from) const {
  std::vector<uint64_t> out;
  for (std::optional<uint64_t> n = from; n; n = index_.nodes[*n].parent)
    if (is_component_root(*n)) out.push_back(*n);
  return out;
}

// Placing closes a loop when the master already depends on a component around the place. With A
// holding B and B holding C, placing A inside C finds C among A's dependencies.
bool Resolver::would_cycle(std::optional<uint64_t> place, uint64_t master, bool exact) const {
  if (!place) return false;
  const std::vector<uint64_t> roots = enclosing_roots(*place);
  if (roots.empty()) return false;
  const NodeSet deps = dependencies(master, exact);
  return std::ranges::any_of(roots, [&](uint64_t r) { return deps.contains(r); });
}

bool Resolver::cyclic(uint64_t instance, uint64_t master, DependencyCache& cache) const {
  const auto parent = index_.nodes[instance].parent;
  if (!parent) return false;
  const std::vector<uint64_t> roots = enclosing_roots(*parent);
  // Leaving here keeps instances outside any component from paying for a dependency walk or adding
  // a cache entry.
  if (roots.empty()) return false;
  auto it = cache.find(master);
  // The cache is keyed by master alone, so it may hold only exact results, and only for as long as
  // the page is unchanged.
  if (it == cache.end()) it = cache.emplace(master, dependencies(master, true)).first;
  return std::ranges::any_of(roots, [&](uint64_t r) { return it->second.contains(r); });
}

std::vector<FreeInstance> Resolver::free_instances_with_masters() const {
  std::vector<FreeInstance> out;
  for (uint64_t i : index_.instances) {
    if (!is_free(index_, i)) continue;
    const doc::Element* el = element(i);
    auto m = el ? master_of(*el) : std::nullopt;
    if (!m) continue;
    std::optional<uint64_t> source = m;
    if (index_.nodes[*m].comp.has(Comp::VARIANT_SET)) {
      const auto& at = component_of(*el).at;
      source = pick_variant(*m, at ? &*at : nullptr);
      // A set with no variants has nothing to stand for the instance, so the instance is left out
      // of the list.
      if (!source) continue;
    }
    out.push_back(FreeInstance{i, *source, *m});
  }
  return out;
}

std::vector<FreeSource> Resolver::free_instances() const {
  std::vector<FreeSource> out;
  for (const FreeInstance& f : free_instances_with_masters()) out.push_back({f.instance, f.source});
  return out;
}

}  // namespace pelm::editor::component
