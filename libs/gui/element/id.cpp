#include "gui/element/id.h"

#include <charconv>

#include "base/fnv1a.h"

namespace pelm::gui {

std::string ElementId::text() const {
  std::string out = name;
  if (number) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *number);
    out += '#';
    out.append(buf, end);
  }
  return out;
}

uint64_t child_key(uint64_t parent, const ElementId& id) {
  // FNV-1a over the name, started from the parent's key mixed with the name's length (so that
  // "ab" and "a", "b" differ), then the number when there is one as a whole word, then a final
  // avalanche so that nearby paths spread over the whole table.
  uint64_t h =
      (base::FNV1A64_OFFSET ^ parent ^ (uint64_t{id.name.size()} << 1)) * base::FNV1A64_PRIME;
  h = base::fnv1a64_continue(h, id.name);
  if (id.number) {
    h = (h ^ 0x9e3779b97f4a7c15ULL) * base::FNV1A64_PRIME;
    h = (h ^ static_cast<uint64_t>(*id.number)) * base::FNV1A64_PRIME;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h == 0 ? 1 : h;
}

uint64_t path_key(std::span<const ElementId> path) {
  uint64_t k = ROOT_PATH_KEY;
  for (const ElementId& id : path) k = child_key(k, id);
  return k;
}

}  // namespace pelm::gui
