// FlatMap: an open-addressing hash map for small, trivially copyable keys (element ids, integer
// keys). Entries live in one array probed linearly, so a lookup touches one or two cache lines and
// an insert allocates only when the table grows. Erasing shifts later entries back, so there are
// no tombstones. Iteration order is unspecified.
//
//   pelm::base::FlatMap<pelm::doc::Id, Placement, pelm::base::IdHash> placed;
//   placed.reserve(n);
//   placed[id] = p;
//   if (auto it = placed.find(id); it != placed.end()) use(it->second);
//   for (auto& [key, value] : placed) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pelm::base {

template <class K, class V, class Hash>
class FlatMap {
 public:
  using value_type = std::pair<K, V>;

  template <bool Const>
  class Iter {
   public:
    using Map = std::conditional_t<Const, const FlatMap, FlatMap>;
    using Ref = std::conditional_t<Const, const value_type&, value_type&>;
    using Ptr = std::conditional_t<Const, const value_type*, value_type*>;

    Iter(Map* m, size_t i) : m_(m), i_(i) { skip(); }
    operator Iter<true>() const { return Iter<true>(m_, i_); }
    Ref operator*() const { return *m_->slots_[i_]; }
    Ptr operator->() const { return &*m_->slots_[i_]; }
    Iter& operator++() {
      ++i_;
      skip();
      return *this;
    }
    bool operator==(const Iter& o) const { return i_ == o.i_; }

   private:
    friend class FlatMap;
    void skip() {
      while (i_ < m_->slots_.size() && !m_->slots_[i_]) ++i_;
    }
    Map* m_;
    size_t i_;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  FlatMap() = default;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, slots_.size()); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, slots_.size()); }

  void clear() {
    slots_.clear();
    size_ = 0;
  }

  // Makes room for `n` entries without growing again.
  void reserve(size_t n) {
    size_t want = 8;
    while (want * 7 / 8 < n) want *= 2;
    if (want > slots_.size()) rehash(want);
  }

  iterator find(const K& key) {
    size_t i = index_of(key);
    return i == NONE ? end() : iterator(this, i);
  }
  const_iterator find(const K& key) const {
    size_t i = index_of(key);
    return i == NONE ? end() : const_iterator(this, i);
  }
  bool contains(const K& key) const { return index_of(key) != NONE; }
  V& at(const K& key) { return slots_[must(key)]->second; }
  const V& at(const K& key) const { return slots_[must(key)]->second; }

  template <class... A>
  std::pair<iterator, bool> try_emplace(const K& key, A&&... args) {
    if ((size_ + 1) * 8 > slots_.size() * 7) rehash(slots_.empty() ? 8 : slots_.size() * 2);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash_(key) & mask;; i = (i + 1) & mask) {
      if (!slots_[i]) {
        slots_[i].emplace(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::forward<A>(args)...));
        ++size_;
        return {iterator(this, i), true};
      }
      if (slots_[i]->first == key) return {iterator(this, i), false};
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

  // Removes the entry for `key`; returns how many were removed (0 or 1).
  size_t erase(const K& key) {
    size_t i = index_of(key);
    if (i == NONE) return 0;
    erase_at(i);
    return 1;
  }
  void erase(iterator it) { erase_at(it.i_); }

  friend bool operator==(const FlatMap& a, const FlatMap& b) {
    if (a.size_ != b.size_) return false;
    for (const auto& [k, v] : a) {
      auto it = b.find(k);
      if (it == b.end() || !(it->second == v)) return false;
    }
    return true;
  }

 private:
  static constexpr size_t NONE = ~size_t{0};

  size_t index_of(const K& key) const {
    if (size_ == 0) return NONE;
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash_(key) & mask;; i = (i + 1) & mask) {
      if (!slots_[i]) return NONE;
      if (slots_[i]->first == key) return i;
    }
  }
  size_t must(const K& key) const {
    size_t i = index_of(key);
    if (i == NONE) throw std::out_of_range("FlatMap::at: no such key");
    return i;
  }

  // Backward-shift deletion: later entries of the same probe run move up into the hole.
  void erase_at(size_t hole) {
    const size_t mask = slots_.size() - 1;
    slots_[hole].reset();
    --size_;
    for (size_t j = (hole + 1) & mask; slots_[j]; j = (j + 1) & mask) {
      const size_t home = hash_(slots_[j]->first) & mask;
      // Move j into the hole when the hole lies on j's probe run: no further from j than home.
      if (((j - home) & mask) >= ((j - hole) & mask)) {
        slots_[hole] = std::move(slots_[j]);
        slots_[j].reset();
        hole = j;
      }
    }
  }

  void rehash(size_t capacity) {
    std::vector<std::optional<value_type>> old = std::move(slots_);
    slots_.clear();
    slots_.resize(capacity);
    const size_t mask = capacity - 1;
    for (auto& s : old) {
      if (!s) continue;
      size_t i = hash_(s->first) & mask;
      while (slots_[i]) i = (i + 1) & mask;
      slots_[i] = std::move(s);
    }
  }

  std::vector<std::optional<value_type>> slots_;
  size_t size_ = 0;
  [[no_unique_address]] Hash hash_;
};

}  // namespace pelm::base
