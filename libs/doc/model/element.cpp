#include "doc/model/element.h"

#include <new>
#include <ostream>

namespace pelm::doc {

std::string_view ElementKind::name() const {
  return std::visit([](const auto& c) { return std::remove_cvref_t<decltype(c)>::NAME; }, v);
}

Element::Element(const Element& o, ShallowCopy, size_t reserve_children)
    : id(o.id),
      kind(o.kind),
      name(o.name),
      position(o.position),
      size(o.size),
      opacity(o.opacity),
      blend(o.blend),
      flip(o.flip),
      pin(o.pin),
      radius(o.radius),
      flags(o.flags),
      fills(o.fills),
      strokes(o.strokes),
      effects(o.effects),
      spans(o.spans),
      rare(o.rare),
      keys(o.keys),
      children(),
      source(o.source),
      edited(o.edited) {
  children.reserve(reserve_children);
}

Element Element::clone_shallow() const { return Element(*this, ShallowCopy{}, children.size()); }
Element Element::shallow_clone() const { return Element(*this, ShallowCopy{}, 0); }

Element::Element(const Element& o) : Element(o, ShallowCopy{}, o.children.size()) {
  // Each frame: the copy being built, its source, and the next source child to copy. The root's
  // copy is `*this`; every other copy is appended to its parent's copy when its frame is popped.
  // Children are reserved at their final count, so appending never moves a copy under
  // construction.
  struct Frame {
    Element* copy;
    const Element* src;
    size_t next;
  };
  std::vector<Frame> stack;
  stack.push_back({this, &o, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.src->children.size()) {
      const Element& child = top.src->children[top.next++];
      Element* parent_copy = top.copy;
      parent_copy->children.emplace_back(child, ShallowCopy{}, child.children.size());
      stack.push_back({&parent_copy->children.back(), &child, 0});
    } else {
      stack.pop_back();
    }
  }
}

Element& Element::operator=(const Element& other) {
  if (this != &other) *this = Element(other);
  return *this;
}

Element& Element::operator=(Element&& other) noexcept {
  if (this == &other) return *this;
  // Take `other` first: it may live inside this element's own subtree. Then release the old
  // subtree (without recursion, through the destructor) and move the taken element in.
  Element taken(std::move(other));
  this->~Element();
  new (this) Element(std::move(taken));
  return *this;
}

Element::~Element() {
  if (children.empty()) return;
  // Release the subtree depth-first without recursion and without allocating. Each level's list
  // of siblings is a frame; descending into the last sibling parks the current frame in that
  // sibling's own `children` (it owns the buffer it sits in until we come back), and the sibling's
  // id, no longer needed, links to the frame above. Only childless elements are ever released.
  std::vector<Element> cur = std::move(children);
  Element* up = nullptr;  // the element whose `children` holds the frame above `cur`
  for (;;) {
    if (cur.empty()) {
      if (up == nullptr) break;
      Element* parked = up;
      up = reinterpret_cast<Element*>(static_cast<uintptr_t>(parked->id.value));
      cur = std::move(parked->children);  // `parked` is now the last element of `cur`, childless
      cur.pop_back();
      continue;
    }
    Element& last = cur.back();
    if (last.children.empty()) {
      cur.pop_back();
      continue;
    }
    std::vector<Element> kids = std::move(last.children);
    last.id.value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(up));
    last.children = std::move(cur);
    up = &last;
    cur = std::move(kids);
  }
}

namespace {

// The element's own fields, the cheap and most often different ones first.
bool same_own(const Element& x, const Element& y) {
  return x.id == y.id && x.edited == y.edited && same(x.kind, y.kind) && same(x.position, y.position) &&
         same(x.size, y.size) && same(x.name, y.name) &&
         same(std::tie(x.opacity, x.blend, x.flip, x.pin, x.radius, x.flags, x.fills, x.strokes, x.effects,
                       x.spans),
              std::tie(y.opacity, y.blend, y.flip, y.pin, y.radius, y.flags, y.fills, y.strokes, y.effects,
                       y.spans)) &&
         same(x.rare, y.rare) && same(x.keys, y.keys) && same(x.source, y.source);
}

}  // namespace

bool operator==(const Element& a, const Element& b) {
  std::vector<std::pair<const Element*, const Element*>> stack;
  stack.push_back({&a, &b});
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->children.size() != y->children.size()) return false;
    if (!same_own(*x, *y)) return false;
    for (size_t i = x->children.size(); i-- > 0;) stack.push_back({&x->children[i], &y->children[i]});
  }
  return true;
}

namespace {

struct OwnFieldsView {
  const Element& e;
  static constexpr std::string_view NAME = "Element";
  static constexpr auto FIELDS = Element::OWN_FIELDS;
  auto fields() const { return e.own_fields(); }
};

}  // namespace

void describe(std::string& out, const Element& e) {
  describe(out, OwnFieldsView{e});
  out += " + " + std::to_string(e.children.size()) + " children";
}

std::ostream& operator<<(std::ostream& os, const Element& e) { return os << debug_text(e); }

const Element* find_in(std::span<const Element> roots, Id id) {
  const Element* found = nullptr;
  // A walk that cannot stop early would visit everything; search with its own stack instead.
  std::vector<const Element*> stack;
  stack.reserve(roots.size());
  for (size_t i = roots.size(); i-- > 0;) stack.push_back(&roots[i]);
  while (!stack.empty() && !found) {
    const Element* e = stack.back();
    stack.pop_back();
    if (e->id == id) found = e;
    for (size_t i = e->children.size(); i-- > 0;) stack.push_back(&e->children[i]);
  }
  return found;
}

const Element* find_in(const std::vector<Element>& roots, Id id) {
  return find_in(std::span<const Element>(roots), id);
}

Element* find_in(std::vector<Element>& roots, Id id) {
  return const_cast<Element*>(find_in(std::span<const Element>(roots), id));
}

}  // namespace pelm::doc
