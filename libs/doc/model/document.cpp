/*
 * Counts a page's elements at all levels with an explicit work list on the heap, so depth cannot
 * exhaust the call stack.
 */
#include "doc/model/document.h"

namespace pelm::doc {

uint64_t Document::element_count() const {
  uint64_t n = 0;
  std::vector<const Element*> stack;
  stack.reserve(roots.size());
  for (const Element& r : roots) stack.push_back(&r);
  while (!stack.empty()) {
    const Element* e = stack.back();
    stack.pop_back();
    ++n;
    for (const Element& c : e->children) stack.push_back(&c);
  }
  return n;
}

}  // namespace pelm::doc
