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
  // FNV-1a over the parent key, the name, a separator that cannot occur in the length-prefixed
  // form, and the number when there is one; then a final avalanche so that nearby paths spread
  // over the whole table.
  uint64_t h = base::FNV1A64_OFFSET ^ parent;
  h *= base::FNV1A64_PRIME;
  uint64_t len = id.name.size();
  h = base::fnv1a64_continue(h, std::string_view(reinterpret_cast<const char*>(&len), sizeof len));
  h = base::fnv1a64_continue(h, id.name);
  if (id.number) {
    int64_t n = *id.number;
    h = base::fnv1a64_continue(h, "\x01");
    h = base::fnv1a64_continue(h, std::string_view(reinterpret_cast<const char*>(&n), sizeof n));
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
