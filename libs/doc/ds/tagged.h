// The accessors every design-system tagged union shares. Each union is a struct with its cases
// nested in it and a `std::variant` member `v` of them, in declaration order; deriving from
// `Tagged<Self>` adds `is<C>()` and `get_if<C>()`.
//
//   struct Shape : Tagged<Shape> {
//     struct Circle { double r; };
//     struct Square { double side; };
//     std::variant<Circle, Square> v;
//   };
//   if (auto* c = shape.get_if<Shape::Circle>()) area = 3.14159 * c->r * c->r;
#pragma once

#include <type_traits>
#include <variant>

namespace pelm::doc::ds {

// A value one of the cases of `Self` (whose variant is `Variant`) can be made from: what the
// converting constructor of each union accepts.
//   template <CaseOf<Shape, Variant> C> Shape(C&& c) : v(std::forward<C>(c)) {}
template <class C, class Self, class Variant>
concept CaseOf =
    !std::is_same_v<std::remove_cvref_t<C>, Self> && std::is_constructible_v<Variant, C&&>;

template <class Self>
struct Tagged {
  template <class C>
  bool is() const {
    return std::holds_alternative<C>(self().v);
  }
  template <class C>
  const C* get_if() const {
    return std::get_if<C>(&self().v);
  }
  template <class C>
  C* get_if() {
    return std::get_if<C>(&static_cast<Self*>(this)->v);
  }

  friend bool operator==(const Tagged&, const Tagged&) = default;

 private:
  const Self& self() const { return *static_cast<const Self*>(this); }
};

}  // namespace pelm::doc::ds
