// The measure callback through which the solver sizes items with an automatic width or height.
//
// The solver asks for item `index` with the sizes it has already settled for it (`Known`; either
// may be empty) and expects the item's width and height back. On an axis whose size it passed
// in, the solver keeps its own value whatever the answer says.
//
//   auto measure = [&](std::size_t index, const pelm::flex::Known& known) {
//     return pelm::flex::Size{text_width(index, known.width), text_height(index, known.width)};
//   };
//   solver.solve(container, items, measure, layout);
//
// `MeasureFn` only refers to the callable; it must outlive the solve, which holds for a lambda
// written in the call itself. A callback may start a nested solve (see "flex/solver.h").
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace pelm::flex {

// A width and height. Answers that are not finite or are negative count as 0.
struct Size {
  double w = 0;
  double h = 0;

  bool operator==(const Size&) const = default;
};

// The sizes the solver has settled for an item when it asks for a measurement.
struct Known {
  std::optional<double> width;
  std::optional<double> height;

  bool operator==(const Known&) const = default;
};

// A non-owning reference to a callable `Size (std::size_t index, const Known&)`. An empty
// `MeasureFn` measures every automatic item as 0 × 0.
class MeasureFn {
 public:
  MeasureFn() = default;

  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, MeasureFn> &&
           std::is_invocable_r_v<Size, F&, std::size_t, const Known&>)
      MeasureFn(F&& f)  // NOLINT(google-explicit-constructor): lambdas pass straight in.
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_(&call<std::remove_reference_t<F>>) {}

  Size operator()(std::size_t index, const Known& known) const {
    return call_ ? call_(obj_, index, known) : Size{};
  }
  explicit operator bool() const { return call_ != nullptr; }

 private:
  template <class F>
  static Size call(void* obj, std::size_t index, const Known& known) {
    return std::invoke(*static_cast<F*>(obj), index, known);
  }

  void* obj_ = nullptr;
  Size (*call_)(void*, std::size_t, const Known&) = nullptr;
};

}  // namespace pelm::flex
