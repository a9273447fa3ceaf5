// How layout asks for text sizes: the `TextMeasurer` interface that every measurer implements,
// and `CachedMeasurer`, a wrapper that remembers measured sizes in a `MeasureCache` across
// layout computations. Cache keys are the wire bytes of the text-relevant fields (kind with its
// text style, spans, size, limits, offered width), so two texts that encode alike share one
// entry whatever their ids, positions or paints; then the current values of the tokens the text's
// sizes, letter spacings, line heights and weights are bound to, so a changed token value never
// answers with a stale size. What the key cannot see (the faces installed, family and typography
// tokens) is dropped with `MeasureCache::clear`, which the owner calls when fonts or the design
// system change.
//
//   MeasureCache cache;                         // kept by the page's owner
//   CachedMeasurer m(real_measurer, cache);     // one per computation
//   auto [layout, warnings] = compute_resumable(page, m);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/id_hash.h"
#include "doc/model/element.h"

namespace pelm::doc::layout {

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // The size of `el`'s text laid out within `width` (absent: no limit); (0, 0) for non-text.
  // Must answer the same for the same element data and width: answers are cached.
  virtual std::pair<double, double> measure(const Element& el, std::optional<double> width) = 0;
  // The number a bound value stands for: its own when finite, else its token's; absent if neither.
  virtual std::optional<double> token_number(const Bound<double>& value) = 0;
  virtual std::optional<uint16_t> token_weight(std::string_view name) = 0;
  virtual std::optional<double> auto_line_height(const Element& el) = 0;
};

// Remembered sizes, at most MAX_ENTRIES; a miss at that size empties the map first.
class MeasureCache {
 public:
  static constexpr size_t MAX_ENTRIES = 16384;

  size_t size() const { return entries_.size(); }
  // Forgets every remembered size.
  void clear();

 private:
  friend class CachedMeasurer;
  struct KeyHash {
    using is_transparent = void;
    base::IdHash hash;
    size_t operator()(std::string_view k) const { return hash(k); }
  };
  std::unordered_map<std::string, std::pair<double, double>, KeyHash, std::equal_to<>> entries_;
  std::vector<uint8_t> scratch_;
  bool entries_busy_ = false;
  bool scratch_busy_ = false;
};

class CachedMeasurer final : public TextMeasurer {
 public:
  CachedMeasurer(TextMeasurer& inner, MeasureCache& cache) : inner_(inner), cache_(cache) {}

  std::pair<double, double> measure(const Element& el, std::optional<double> width) override;
  std::optional<double> token_number(const Bound<double>& value) override { return inner_.token_number(value); }
  std::optional<uint16_t> token_weight(std::string_view name) override { return inner_.token_weight(name); }
  std::optional<double> auto_line_height(const Element& el) override { return inner_.auto_line_height(el); }

 private:
  TextMeasurer& inner_;
  MeasureCache& cache_;
};

}  // namespace pelm::doc::layout
