#include "doc/layout/measure.h"

#include <bit>
#include <cstdio>
#include <cstdlib>

#include "doc/delta/wire.h"

namespace pelm::doc::layout {
namespace {

[[noreturn]] void nested_use() {
  std::fputs("layout: measure cache used re-entrantly\n", stderr);
  std::abort();
}

// Takes a single-threaded re-entrancy guard for the current scope.
class Guard {
 public:
  explicit Guard(bool& flag) : flag_(flag) {
    if (flag_) nested_use();
    flag_ = true;
  }
  ~Guard() { flag_ = false; }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  bool& flag_;
};

void put_u64(std::vector<uint8_t>& key, uint64_t v) {
  for (int i = 0; i < 8; ++i) key.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// What the design tokens of a text stand for now: the number of every token-bound size, letter
// spacing and line height, and the weight of every weight token. They go into the key after the
// element's own bytes, so that a token whose value changes makes a new key instead of answering
// with the size measured under the old value.
class TokenValues {
 public:
  TokenValues(TextMeasurer& m, std::vector<uint8_t>& key) : m_(m), key_(key) {}

  void number(const std::optional<Bound<double>>& b) {
    if (!b || !b->token) return;
    const auto v = m_.token_number(*b);
    key_.push_back(v ? 1 : 0);
    if (v) put_u64(key_, std::bit_cast<uint64_t>(*v));
  }
  void weight(const std::optional<Weight>& w) {
    if (!w) return;
    std::string_view name;
    if (const auto* n = w->get_if<Weight::Numeric>(); n && n->weight.token) name = *n->weight.token;
    if (const auto* n = w->get_if<Weight::Named>(); n && n->name.starts_with('$'))
      name = std::string_view(n->name).substr(1);
    if (name.empty()) return;
    const auto v = m_.token_weight(name);
    key_.push_back(v ? 1 : 0);
    if (v) put_u64(key_, *v);
  }
  void style(const TextStyle& s) {
    number(s.size);
    number(s.letter_spacing);
    if (s.line_height) {
      if (const auto* mult = s.line_height->get_if<LineHeight::Multiplier>()) number(mult->value);
    }
    weight(s.weight);
  }
  void span(const Span& s) {
    number(s.size);
    number(s.letter_spacing);
    weight(s.weight);
  }

 private:
  TextMeasurer& m_;
  std::vector<uint8_t>& key_;
};

}  // namespace

void MeasureCache::clear() {
  Guard g(entries_busy_);
  entries_.clear();
}

std::pair<double, double> CachedMeasurer::measure(const Element& el, std::optional<double> width) {
  if (!el.kind.is<ElementKind::Text>()) return inner_.measure(el, width);

  std::vector<uint8_t> key;
  {
    Guard g(cache_.scratch_busy_);
    key = std::move(cache_.scratch_);
  }
  key.clear();
  delta::enc(key, el.kind);
  delta::enc(key, el.spans);
  delta::enc(key, el.size);
  delta::enc(key, el.rare->min);
  delta::enc(key, el.rare->max);
  delta::enc(key, width);
  TokenValues tokens(inner_, key);
  tokens.style(*el.kind.get_if<ElementKind::Text>()->style);
  for (const Span& s : el.spans) tokens.span(s);
  const std::string_view k(reinterpret_cast<const char*>(key.data()), key.size());

  std::pair<double, double> result;
  bool hit = false;
  {
    Guard g(cache_.entries_busy_);
    auto it = cache_.entries_.find(k);
    if (it != cache_.entries_.end()) {
      result = it->second;
      hit = true;
    }
  }
  if (!hit) {
    result = inner_.measure(el, width);
    Guard g(cache_.entries_busy_);
    if (cache_.entries_.size() >= MeasureCache::MAX_ENTRIES) cache_.entries_.clear();
    cache_.entries_.insert_or_assign(std::string(k), result);
  }
  {
    Guard g(cache_.scratch_busy_);
    cache_.scratch_ = std::move(key);
  }
  return result;
}

}  // namespace pelm::doc::layout
