/*
 * Compares two JSON values deeply, ignoring the order of object members but not of array elements.
 * Pairs still to compare wait on an explicit stack, so deep nesting uses heap memory rather than
 * call stack, and the first difference ends the work.
 */
#include "json/equal.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace pelm::json {
namespace {

using Member = std::pair<const std::string, Value>;

// Large objects are matched through a sorted index of the right-hand side; small ones by a plain
// search, which is faster there.
constexpr size_t SORTED_FROM = 16;

// Null `sorted` means a linear search of `members`; otherwise the index must hold pointers to the
// same object's members, sorted by key.
const Value* find_member(const Value::object_t& members, std::vector<const Member*>* sorted,
                         const std::string& key) {
  if (!sorted) {
    for (const auto& m : members)
      if (m.first == key) return &m.second;
    return nullptr;
  }
  auto it = std::lower_bound(sorted->begin(), sorted->end(), key,
                             [](const Member* m, const std::string& k) { return m->first < k; });
  return it != sorted->end() && (*it)->first == key ? &(*it)->second : nullptr;
}

}  // namespace

bool equal(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> work{{&a, &b}};
  std::vector<const Member*> index;
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    if (x->is_object() && y->is_object()) {
      const auto& xm = x->get_ref<const Value::object_t&>();
      const auto& ym = y->get_ref<const Value::object_t&>();
      // With equal sizes and distinct keys, finding each left key on the right proves that the key
      // sets match.
      if (xm.size() != ym.size()) return false;
      bool use_index = ym.size() >= SORTED_FROM;
      if (use_index) {
        // The index can be reused because nested values are only pushed here and compared after
        // this object's lookups are done.
        index.clear();
        for (const auto& m : ym) index.push_back(&m);
        std::sort(index.begin(), index.end(),
                  [](const Member* l, const Member* r) { return l->first < r->first; });
      }
      for (const auto& [k, v] : xm) {
        const Value* other = find_member(ym, use_index ? &index : nullptr, k);
        if (!other) return false;
        work.emplace_back(&v, other);
      }
    } else if (x->is_array() && y->is_array()) {
      if (x->size() != y->size()) return false;
      for (size_t i = 0; i < x->size(); ++i) work.emplace_back(&(*x)[i], &(*y)[i]);
    } else if (x->is_structured() || y->is_structured()) {
      // A container against a scalar, or an object against an array.
      return false;
    } else if (!(*x == *y)) {
      return false;
    }
  }
  return true;
}

}  // namespace pelm::json
