// DenseMap: a hash map whose entries live packed in one vector, in the order they were added,
// found through a separate table of small slots (entry index and 32 bits of the key's hash).
//
// Layout writes one entry per element of a page and reads few of them back during the same
// computation. With the entries in the slots themselves (88 bytes each for a placement), every
// insert of a large page touched a random cache line of a table bigger than the cache. Here an
// insert probes the slot table (8 bytes a slot: 1 MiB for 100,000 entries) and appends to the
// entries, which are written in order; a probe compares hash bits first, so it reads an entry
// only when the 32 bits agree. Growing moves the entries with the vector and rebuilds the slot
// table from the stored hash bits alone.
//
// Erasing moves the last entry into the hole, so erasing invalidates iterators and references to
// the last entry; inserting may invalidate all of them. Iteration order is unspecified (the
// hash key differs from run to run).
//
//   DenseMap<Id, Placement, base::IdHash> placed;
//   placed.reserve(n);
//   placed[id] = p;
//   if (auto it = placed.find(id); it != placed.end()) use(it->second);
//   for (auto& [key, value] : placed) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "doc/layout/huge_pages.h"

namespace pelm::doc::layout {

template <class K, class V, class Hash>
class DenseMap {
 public:
  using value_type = std::pair<K, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  DenseMap() = default;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  void clear() {
    entries_.clear();
    slots_.clear();
  }

  // Makes room for `n` entries without growing again.
  void reserve(size_t n) {
    reserve_huge(entries_, n);
    const size_t want = capacity_for(n);
    if (want > slots_.size()) rebuild(want);
  }

  iterator find(const K& key) {
    const size_t i = slot_of(key, hash_(key));
    return i == NONE ? end() : begin() + slots_[i].index;
  }
  const_iterator find(const K& key) const {
    const size_t i = slot_of(key, hash_(key));
    return i == NONE ? end() : begin() + slots_[i].index;
  }
  bool contains(const K& key) const { return slot_of(key, hash_(key)) != NONE; }
  V& at(const K& key) { return must(key)->second; }
  const V& at(const K& key) const { return must(key)->second; }

  template <class... A>
  std::pair<iterator, bool> try_emplace(const K& key, A&&... args) {
    if ((entries_.size() + 1) * 8 > slots_.size() * 7) rebuild(slots_.empty() ? 8 : slots_.size() * 2);
    const uint64_t h = hash_(key);
    const uint32_t tag = static_cast<uint32_t>(h);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.index == EMPTY) {
        s = Slot{static_cast<uint32_t>(entries_.size()), tag};
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::forward<A>(args)...));
        return {end() - 1, true};
      }
      if (s.tag == tag && entries_[s.index].first == key) return {begin() + s.index, false};
    }
  }
  template <class M>
  std::pair<iterator, bool> insert_or_assign(const K& key, M&& value) {
    auto r = try_emplace(key, std::forward<M>(value));
    if (!r.second) r.first->second = std::forward<M>(value);
    return r;
  }
  std::pair<iterator, bool> emplace(const K& key, V value) { return try_emplace(key, std::move(value)); }
  V& operator[](const K& key) { return try_emplace(key).first->second; }

  // Appends an entry without indexing it, for a writer that fills an empty map in one go: until
  // `reindex`, lookups do not see it and a key may be appended more than once.
  template <class... A>
  void append_unindexed(const K& key, A&&... args) {
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::forward<A>(args)...));
  }
  // Makes room for `n` entries appended unindexed; the slot table is left to `reindex`, which
  // builds it once they are in.
  void reserve_unindexed(size_t n) { reserve_huge(entries_, n); }

  // Indexes every entry again, those appended unindexed included, in one pass over the entries:
  // the probes do not wait on other work, so their misses overlap. Where a key was added more than
  // once, the value added last stays, in the place of the first. Returns whether a key repeated.
  bool reindex() {
    std::vector<uint32_t> repeated;
    index_all(&repeated);
    if (repeated.empty()) return false;
    // Drop the repeats (in ascending order) and index the survivors at their new places.
    size_t kept = 0, r = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (r < repeated.size() && repeated[r] == i) {
        ++r;
        continue;
      }
      if (kept != i) entries_[kept] = std::move(entries_[i]);
      ++kept;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
    index_all(nullptr);
    return true;
  }

  // `reindex` for a map whose entries have the keys of `indexed`, in the same order, where
  // `indexed` was just indexed: its slot table then serves as it is, copied rather than built
  // again from scattered writes. Checks that the keys agree and calls `reindex` when they do not.
  template <class V2>
  bool reindex_like(const DenseMap<K, V2, Hash>& indexed) {
    const auto& theirs = indexed.entries_;
    if (theirs.size() != entries_.size()) return reindex();
    for (size_t i = 0; i < entries_.size(); ++i)
      if (!(theirs[i].first == entries_[i].first)) return reindex();
    take_slots_of(indexed);
    return false;
  }
  // `reindex_like` for a writer that appended the same keys to both maps in the same order, one
  // call after the other: the keys are not compared again, only the counts (a map of another
  // count is indexed on its own). Returns whether a key repeated.
  template <class V2>
  bool reindex_as_appended_with(const DenseMap<K, V2, Hash>& indexed) {
    if (indexed.entries_.size() != entries_.size()) return reindex();
    take_slots_of(indexed);
    return false;
  }

  // Removes the entry for `key`; returns how many were removed (0 or 1).
  size_t erase(const K& key) {
    const size_t i = slot_of(key, hash_(key));
    if (i == NONE) return 0;
    erase_slot(i);
    return 1;
  }
  void erase(const_iterator it) {
    const K& key = it->first;
    erase_slot(slot_of(key, hash_(key)));
  }

  friend bool operator==(const DenseMap& a, const DenseMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a) {
      auto it = b.find(k);
      if (it == b.end() || !(it->second == v)) return false;
    }
    return true;
  }

 private:
  template <class, class, class>
  friend class DenseMap;

  // A slot names its entry by index; `tag` is the low 32 bits of the key's hash, which also give
  // the slot's home position (tables stay below 2^32 slots), so rebuilding reads no entry.
  struct Slot {
    uint32_t index = EMPTY;
    uint32_t tag = 0;
  };
  static constexpr uint32_t EMPTY = ~uint32_t{0};
  static constexpr size_t NONE = ~size_t{0};

  static size_t capacity_for(size_t n) {
    size_t want = 8;
    while (want * 7 / 8 < n) want *= 2;
    return want;
  }

  size_t slot_of(const K& key, uint64_t h) const {
    if (entries_.empty()) return NONE;
    const uint32_t tag = static_cast<uint32_t>(h);
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.index == EMPTY) return NONE;
      if (s.tag == tag && entries_[s.index].first == key) return i;
    }
  }
  iterator must(const K& key) {
    const size_t i = slot_of(key, hash_(key));
    if (i == NONE) throw std::out_of_range("DenseMap::at: no such key");
    return begin() + slots_[i].index;
  }
  const_iterator must(const K& key) const {
    const size_t i = slot_of(key, hash_(key));
    if (i == NONE) throw std::out_of_range("DenseMap::at: no such key");
    return begin() + slots_[i].index;
  }

  // Empties slot `hole` (backward-shift deletion, so no tombstones), then moves the last entry
  // into the freed entry position and repoints its slot.
  void erase_slot(size_t hole) {
    const uint32_t gone = slots_[hole].index;
    const size_t mask = slots_.size() - 1;
    slots_[hole] = Slot{};
    for (size_t j = (hole + 1) & mask; slots_[j].index != EMPTY; j = (j + 1) & mask) {
      const size_t home = slots_[j].tag & mask;
      // Move j into the hole when the hole lies on j's probe run: no further from j than home.
      if (((j - home) & mask) >= ((j - hole) & mask)) {
        slots_[hole] = slots_[j];
        slots_[j] = Slot{};
        hole = j;
      }
    }
    const uint32_t last = static_cast<uint32_t>(entries_.size() - 1);
    if (gone != last) {
      const uint64_t h = hash_(entries_[last].first);
      for (size_t i = h & mask;; i = (i + 1) & mask) {
        if (slots_[i].index == last) {
          slots_[i].index = gone;
          break;
        }
      }
      entries_[gone] = std::move(entries_[last]);
    }
    entries_.pop_back();
  }

  template <class V2>
  void take_slots_of(const DenseMap<K, V2, Hash>& indexed) {
    const auto& theirs = indexed.slots_;
    fresh_slots(theirs.size());
    slots_.resize(theirs.size());
    for (size_t i = 0; i < slots_.size(); ++i) slots_[i] = Slot{theirs[i].index, theirs[i].tag};
  }

  // Empties the slot table, with room for `n` slots (a new block is advised for huge pages).
  void fresh_slots(size_t n) {
    if (slots_.capacity() < n) slots_ = {};
    slots_.clear();
    reserve_huge(slots_, n);
  }

  // Builds the slot table from the entries. With `repeated`, an entry whose key an earlier entry
  // has moves its value there and its index is listed; without, keys are known to be distinct.
  void index_all(std::vector<uint32_t>* repeated) {
    fresh_slots(capacity_for(entries_.size()));
    slots_.assign(capacity_for(entries_.size()), Slot{});
    const size_t mask = slots_.size() - 1;
    constexpr size_t AHEAD = 8;  // slots prefetched this many entries ahead
    for (size_t j = 0; j < entries_.size(); ++j) {
      if (j + AHEAD < entries_.size()) __builtin_prefetch(&slots_[hash_(entries_[j + AHEAD].first) & mask], 1);
      const uint64_t h = hash_(entries_[j].first);
      const uint32_t tag = static_cast<uint32_t>(h);
      for (size_t i = h & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.index == EMPTY) {
          s = Slot{static_cast<uint32_t>(j), tag};
          break;
        }
        if (repeated && s.tag == tag && entries_[s.index].first == entries_[j].first) {
          entries_[s.index].second = std::move(entries_[j].second);
          repeated->push_back(static_cast<uint32_t>(j));
          break;
        }
      }
    }
  }

  void rebuild(size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    fresh_slots(capacity);
    slots_.assign(capacity, Slot{});
    const size_t mask = capacity - 1;
    for (const Slot& s : old) {
      if (s.index == EMPTY) continue;
      size_t i = s.tag & mask;
      while (slots_[i].index != EMPTY) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<value_type> entries_;
  std::vector<Slot> slots_;  // a power of two long, at most 7/8 full
  [[no_unique_address]] Hash hash_;
};

}  // namespace pelm::doc::layout
