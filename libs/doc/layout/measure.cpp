#include "doc/layout/measure.h"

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

}  // namespace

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
  delta::enc(key, el.min);
  delta::enc(key, el.max);
  delta::enc(key, width);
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
