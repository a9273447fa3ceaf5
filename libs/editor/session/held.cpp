#include "editor/session/held.h"

namespace pelm::editor::session {

size_t TokenCacheKeyHash::operator()(const TokenCacheKey& k) const {
  base::IdHasher h = base::IdHash{}.hasher();
  h.write_u64(k.generation);
  h.write_u64(doc::ds::hash_value(k.scope));
  h.write_u64(static_cast<uint64_t>(k.type));
  return static_cast<size_t>(h.finish());
}

double rough_measure(std::string_view title) {
  // Count Unicode scalar values: every byte that does not continue a UTF-8 sequence.
  size_t chars = 0;
  for (const char c : title)
    if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++chars;
  return static_cast<double>(chars) * 11.0 * 0.6;
}

std::shared_ptr<const TitleMeasure> rough_title_measure() {
  // One immutable function shared by every session until a real measure is installed.
  static const std::shared_ptr<const TitleMeasure> rough =
      std::make_shared<const TitleMeasure>(rough_measure);
  return rough;
}

}  // namespace pelm::editor::session
