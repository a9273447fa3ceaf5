// Rebuilding an instance's layer tree in its source's order. Two passes over the tree: taking out
// every child that is off the longest run already in order (into the layer's moved entry when it
// still has a place, else into the pool), then putting children in at each source position from
// what was held, moved or pooled, minting mirrors only for what is new. Both passes, and the
// nested instances that run them with a pool of their own, are driven by one work list, so a
// deep tree needs no deep stack.
#include <algorithm>
#include <map>
#include <memory>

#include "base/flat_map.h"
#include "editor/component/data.h"
#include "editor/component/structure.h"
#include "editor/session/tree.h"

namespace pelm::editor::component {

using doc::Element;
using K = doc::ElementKind;

std::vector<size_t> lis(std::span<const size_t> positions) {
  std::vector<size_t> tails;  // index into `positions` of the smallest tail of each length
  std::vector<size_t> before(positions.size(), SIZE_MAX);
  for (size_t k = 0; k < positions.size(); ++k) {
    auto slot = std::ranges::lower_bound(tails, positions[k], {}, [&](size_t i) { return positions[i]; });
    if (slot != tails.begin()) before[k] = *std::prev(slot);
    if (slot == tails.end()) tails.push_back(k);
    else *slot = k;
  }
  std::vector<size_t> out(tails.size());
  size_t at = tails.empty() ? SIZE_MAX : tails.back();
  for (size_t i = out.size(); i-- > 0; at = before[at]) out[i] = at;
  return out;
}

namespace {

using Pool = std::unordered_map<doc::Id, Element, base::IdHash>;
using MovedEntry = std::map<size_t, Element>;
using Moved = std::unordered_map<doc::Id, MovedEntry, base::IdHash>;
using Positions = base::FlatMap<doc::Id, size_t, base::IdHash>;
constexpr size_t NONE = SIZE_MAX;

bool lined_up(const Element& layer, const std::vector<MirrorChild>& s) {
  if (layer.children.size() != s.size()) return false;
  for (size_t j = 0; j < s.size(); ++j)
    if (mref_id(layer.children[j]) != s[j].key) return false;
  return true;
}

Positions positions_of(const std::vector<MirrorChild>& s) {
  Positions at;
  at.reserve(s.size());
  for (size_t j = 0; j < s.size(); ++j) at.try_emplace(s[j].key, j);
  return at;
}

// What putting children in at a layer keeps between its positions.
struct PutState {
  std::vector<MirrorChild> s;
  std::vector<Element> old;       // the children before, held ones still among them
  std::vector<size_t> held;       // by source position: the index in `old`, or NONE
  MovedEntry moved;
  std::vector<size_t> inserted;   // positions not served by a held child
  size_t next = 0;
};

// A layer as the take-out pass left it: its source's mirror children, the ids of the children it
// kept and their source positions (empty when it was already in line).
struct Prepared {
  const Element* source = nullptr;
  std::vector<MirrorChild> s;
  std::vector<doc::Id> ids;
  std::vector<size_t> positions;
  bool in_line = false;
};

struct Task {
  enum Kind : uint8_t { TakeOut, PutIn, Nested, Restore } kind = TakeOut;
  Element* layer = nullptr;
  const Element* source = nullptr;
  bool record = false;
  std::unique_ptr<PutState> put;                   // PutIn, once started
  std::unique_ptr<std::pair<Pool, Moved>> saved;   // Restore: the outer pool and moved map
};

class Reshape {
 public:
  Reshape(const session::SceneIndex& index, IdSet& used, std::vector<session::Step>& steps,
          Restructured& out, const Sources& sources)
      : index_(index), used_(used), steps_(steps), out_(out), sources_(sources) {}

  void run(Element& instance, const Element& source, bool record) {
    push(Task::PutIn, instance, source, record);
    push(Task::TakeOut, instance, source, record);
    while (!tasks_.empty()) {
      Task t = std::move(tasks_.back());
      tasks_.pop_back();
      switch (t.kind) {
        case Task::TakeOut: take_out(*t.layer, *t.source, t.record); break;
        case Task::PutIn: put_in(std::move(t)); break;
        case Task::Nested: nested(*t.layer, *t.source, t.record); break;
        case Task::Restore:
          pool_ = std::move(t.saved->first);
          moved_ = std::move(t.saved->second);
          break;
      }
    }
    pool_.clear();
    moved_.clear();
    prepared_.clear();
  }

 private:
  void push(Task::Kind kind, Element& layer, const Element& source, bool record) {
    tasks_.push_back(Task{.kind = kind, .layer = &layer, .source = &source, .record = record});
  }

  const Element& source_of(const Element& child, const Element& source_child) const {
    if (sources_.empty()) return source_child;
    auto it = sources_.find(child.id);
    return it != sources_.end() ? it->second : source_child;
  }

  // The take-out pass's record of the layer, when the layer still holds the children it kept.
  std::optional<Prepared> take_prepared(const Element& layer, const Element& source) {
    auto node = prepared_.extract(layer.id);
    if (!node) return std::nullopt;
    Prepared& p = node.mapped();
    if (p.source != &source || p.ids.size() != layer.children.size()) return std::nullopt;
    for (size_t i = 0; i < p.ids.size(); ++i)
      if (layer.children[i].id != p.ids[i]) return std::nullopt;
    return std::move(p);
  }

  static std::vector<doc::Id> ids_of(const std::vector<Element>& children) {
    std::vector<doc::Id> out;
    out.reserve(children.size());
    for (const Element& c : children) out.push_back(c.id);
    return out;
  }

  // A childless layer whose source has no children lines up and has nothing to rebuild.
  bool trivial(const Element& child, const Element& source_child) const {
    return child.children.empty() && source_of(child, source_child).children.empty();
  }

  // The follow-up of a child that stays in the tree during the take-out pass.
  void descend(Element& child, const Element& source_child, bool record) {
    if (is_slot(source_child) || trivial(child, source_child)) return;
    push(is_instance(child) ? Task::Nested : Task::TakeOut, child, source_of(child, source_child), record);
  }

  void take_out(Element& layer, const Element& source, bool record) {
    std::vector<MirrorChild> s = source_children(source);
    const size_t n = layer.children.size();
    std::vector<std::optional<doc::Id>> keys(n);
    bool in_line = n == s.size();
    for (size_t i = 0; i < n; ++i) {
      keys[i] = mref_id(layer.children[i]);
      in_line = in_line && keys[i] == s[i].key;
    }
    if (in_line) {
      for (size_t j = n; j-- > 0;) descend(layer.children[j], *s[j].child, record);
      if (n > 0) prepared_.insert_or_assign(layer.id, Prepared{&source, std::move(s), ids_of(layer.children), {}, true});
      return;
    }
    out_.changed.push_back(layer.id);
    const Positions at = positions_of(s);
    std::vector<std::pair<size_t, size_t>> paired;  // (child index, source position)
    std::vector<bool> seen(s.size());
    for (size_t i = 0; i < n; ++i) {
      const auto it = keys[i] ? at.find(*keys[i]) : at.end();
      if (it == at.end() || seen[it->second]) continue;
      seen[it->second] = true;
      paired.emplace_back(i, it->second);
    }
    std::vector<size_t> pos(paired.size());
    for (size_t k = 0; k < paired.size(); ++k) pos[k] = paired[k].second;
    enum Fate : uint8_t { ToPool, Stays, Moves };
    std::vector<Fate> fate(n, ToPool);
    std::vector<size_t> position(n, 0);
    for (const auto& [i, p] : paired) fate[i] = Moves, position[i] = p;
    for (size_t k : lis(pos)) fate[paired[k].first] = Stays;

    std::vector<Element> old = std::move(layer.children);
    layer.children.clear();
    layer.children.reserve(old.size());
    std::vector<size_t> stayed;  // the source position of each child left in the layer
    std::vector<session::Placed> removed;
    MovedEntry moved;
    for (size_t i = 0; i < n; ++i) {
      if (fate[i] == Stays) {
        stayed.push_back(position[i]);
        layer.children.push_back(std::move(old[i]));
        continue;
      }
      if (record) removed.push_back(session::Placed{layer.id, old[i], i});
      if (fate[i] == Moves) moved.emplace(position[i], std::move(old[i]));
      else pool_add(std::move(old[i]));
    }
    if (record && !removed.empty()) steps_.push_back(session::Step{session::Step::Take{std::move(removed)}});

    // The moved entry is stored before its children are visited; the map's nodes never move, so
    // the tasks below may point into it. A repeated layer id merges into the first entry.
    std::vector<std::pair<size_t, Element*>> kept_moved;
    if (!moved.empty()) {
      auto [slot, added] = moved_.try_emplace(layer.id);
      MovedEntry& entry = slot->second;
      if (added) {
        entry = std::move(moved);
        for (auto& [p, el] : entry) kept_moved.emplace_back(p, &el);
      } else {
        for (auto& [p, el] : moved)
          if (auto [it, fresh_slot] = entry.try_emplace(p, std::move(el)); fresh_slot)
            kept_moved.emplace_back(p, &it->second);
      }
    }
    // Pushed in reverse: the stayed children in order, then the moved ones by position.
    for (size_t k = kept_moved.size(); k-- > 0;) descend(*kept_moved[k].second, *s[kept_moved[k].first].child, false);
    for (size_t i = layer.children.size(); i-- > 0;) descend(layer.children[i], *s[stayed[i]].child, record);
    prepared_.insert_or_assign(layer.id, Prepared{&source, std::move(s), ids_of(layer.children), std::move(stayed), false});
  }

  void put_in(Task t) {
    Element& layer = *t.layer;
    if (!t.put) {
      // What the take-out pass learnt of this layer, when its children are still those it left.
      std::optional<Prepared> pre = take_prepared(layer, *t.source);
      std::vector<MirrorChild> s = pre ? std::move(pre->s) : source_children(*t.source);
      const bool line = pre ? pre->in_line || pre->positions.size() == s.size() : lined_up(layer, s);
      if (line) {
        for (size_t j = s.size(); j-- > 0;) {
          Element& c = layer.children[j];
          if (!is_slot(*s[j].child) && !is_instance(c) && !trivial(c, *s[j].child))
            push(Task::PutIn, c, source_of(c, *s[j].child), t.record);
        }
        return;
      }
      auto st = std::make_unique<PutState>();
      st->s = std::move(s);
      st->held.assign(st->s.size(), NONE);
      if (auto node = moved_.extract(layer.id)) st->moved = std::move(node.mapped());
      st->old = std::move(layer.children);
      layer.children.clear();
      layer.children.reserve(st->s.size());
      if (pre) {
        for (size_t i = 0; i < pre->positions.size(); ++i) st->held[pre->positions[i]] = i;
      } else {
        const Positions at = positions_of(st->s);
        for (size_t i = 0; i < st->old.size(); ++i) {
          const auto key = mref_id(st->old[i]);
          const auto it = key ? at.find(*key) : at.end();
          if (it == at.end()) pool_add(std::move(st->old[i]));
          else st->held[it->second] = i;  // a later child for a position replaces an earlier one
        }
      }
      t.put = std::move(st);
    }
    PutState& st = *t.put;
    // Positions whose child needs no rebuilding are served in this loop; the first that does
    // hands over to its subtree and comes back here for the next position.
    while (st.next < st.s.size()) {
      const size_t j = st.next++;
      const Element& src = *st.s[j].child;
      const Kind from = place(layer, st, j);
      Element& child = layer.children.back();
      if (is_slot(src) || trivial(child, src)) continue;
      const Element& child_source = source_of(child, src);
      Task::Kind next;
      if (!is_instance(child)) next = Task::PutIn;
      else if (from == Pooled || from == Made) next = Task::Nested;
      else continue;
      const bool record = next == Task::PutIn && from == Held && t.record;
      tasks_.push_back(std::move(t));
      push(next, child, child_source, record);
      return;
    }
    finish_put(layer, st, t.record);
  }

  enum Kind : uint8_t { Held, FromMoved, Pooled, Made };

  // Appends the element for source position j: the held child, else the moved one, else the
  // pooled one with its key, else a new mirror.
  Kind place(Element& layer, PutState& st, size_t j) {
    const Element& src = *st.s[j].child;
    if (st.held[j] != NONE) {
      layer.children.push_back(std::move(st.old[st.held[j]]));
      return Held;
    }
    st.inserted.push_back(j);
    if (auto m = st.moved.find(j); m != st.moved.end()) {
      layer.children.push_back(std::move(m->second));
      return FromMoved;
    }
    if (auto p = pool_.find(st.s[j].key); p != pool_.end()) {
      layer.children.push_back(std::move(p->second));
      pool_.erase(p);
      return Pooled;
    }
    layer.children.push_back(is_slot(src) ? new_mirror(src, layer.id, index_, used_)
                                          : fresh(src, layer.id, index_, used_));
    out_.created.push_back(layer.children.back().id);
    return Made;
  }

  void finish_put(Element& layer, const PutState& st, bool record) {
    out_.changed.push_back(layer.id);
    for (size_t j : st.inserted) out_.changed.push_back(layer.children[j].id);
    if (!record || st.inserted.empty()) return;
    std::vector<session::Placed> items;
    items.reserve(st.inserted.size());
    for (size_t j : st.inserted) items.push_back(session::Placed{layer.id, layer.children[j], j});
    steps_.push_back(session::Step{session::Step::Put{std::move(items)}});
  }

  // A nested instance is keyed in its own master's key space: both passes run on it with a pool
  // and moved map of its own, and the outer ones come back when it is done.
  void nested(Element& layer, const Element& source, bool record) {
    Task restore{.kind = Task::Restore};
    restore.saved = std::make_unique<std::pair<Pool, Moved>>(std::move(pool_), std::move(moved_));
    pool_ = {};
    moved_ = {};
    tasks_.push_back(std::move(restore));
    push(Task::PutIn, layer, source, record);
    push(Task::TakeOut, layer, source, record);
  }

  // Keeps a removed element for reuse under its key. Its children are pooled first, each the same
  // way, unless it is a slot or an instance, which keep their children; what is no mirror, or
  // comes after another element with its key, is dropped.
  void pool_add(Element e) {
    std::vector<Element> order;  // pre-order with children reversed: backwards, a post-order
    std::vector<Element> stack;
    stack.push_back(std::move(e));
    while (!stack.empty()) {
      Element x = std::move(stack.back());
      stack.pop_back();
      std::vector<Element> kids;
      if (!is_slot(x) && !is_instance(x)) kids = std::move(x.children), x.children.clear();
      order.push_back(std::move(x));
      for (Element& k : kids)
        if (mref_id(k)) stack.push_back(std::move(k));
    }
    for (size_t i = order.size(); i-- > 0;) {
      const auto key = mref_id(order[i]);
      if (key) pool_.try_emplace(*key, std::move(order[i]));
    }
  }

  const session::SceneIndex& index_;
  IdSet& used_;
  std::vector<session::Step>& steps_;
  Restructured& out_;
  const Sources& sources_;
  Pool pool_;
  Moved moved_;
  std::unordered_map<doc::Id, Prepared, base::IdHash> prepared_;
  std::vector<Task> tasks_;
};

}  // namespace

void restructure(Element& instance, const Element& source, const session::SceneIndex& index, IdSet& used,
                 std::vector<session::Step>& steps, bool record, Restructured& out, const Sources& sources) {
  Reshape(index, used, steps, out, sources).run(instance, source, record);
}

}  // namespace pelm::editor::component
