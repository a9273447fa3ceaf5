// Decoders of the wire encoding (see wire.h): each reads exactly the bytes its encoder writes and
// returns the first `DeltaError` it meets. Records decode field by field, tagged variants read
// their tag byte first, lists check their count against the smallest encoding an item can have
// before anything is reserved and reserve at most 16 KiB worth of items up front. Decoding depth
// follows the nesting of the types, never the input.
//
//   Reader r(body, /*bounded=*/true);
//   Paint p;
//   if (auto s = dec(r, p); !s) return std::unexpected(s.error());   // e.g. "invalid paint tag 13"
//   auto fills = decode<std::vector<FillLayer>>(r);
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "doc/delta/error.h"
#include "doc/delta/reader.h"
#include "doc/model/element.h"

namespace pelm::doc::delta {

// How an image's bytes are given: raw 8-bit RGBA pixels or an encoded file.
enum class ImageFormat : uint8_t { Rgba8, Png, Jpeg, Webp };
std::span<const std::string_view> case_names(ImageFormat);

// An axis-aligned box: x, y, width, height.
struct Rect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;

  static constexpr std::string_view NAME = "Rect";
  static constexpr std::array<std::string_view, 4> FIELDS{"x", "y", "w", "h"};
  auto fields() const { return std::tie(x, y, w, h); }
};

// ---- Names used in `Tag` errors ---------------------------------------------------------------

template <class T>
struct WireName;
#define PELM_WIRE_NAME(Type, text)             \
  template <>                                  \
  struct WireName<Type> {                      \
    static constexpr const char* value = text; \
  };
PELM_WIRE_NAME(ImageFormat, "image format")
PELM_WIRE_NAME(Cap, "cap")
PELM_WIRE_NAME(BlendMode, "blend mode")
PELM_WIRE_NAME(ImageMode, "image mode")
PELM_WIRE_NAME(StrokePos, "stroke position")
PELM_WIRE_NAME(StrokeJoin, "stroke join")
PELM_WIRE_NAME(TextAlign, "text align")
PELM_WIRE_NAME(VAlign, "vertical align")
PELM_WIRE_NAME(TextCase, "text case")
PELM_WIRE_NAME(ListKind, "list kind")
PELM_WIRE_NAME(Side, "side")
PELM_WIRE_NAME(Route, "route")
PELM_WIRE_NAME(Avoid, "avoid")
PELM_WIRE_NAME(Intent, "intent")
PELM_WIRE_NAME(Axis, "axis")
PELM_WIRE_NAME(Align, "align")
PELM_WIRE_NAME(MaskMode, "mask mode")
PELM_WIRE_NAME(BoolOp, "boolean op")
PELM_WIRE_NAME(Paint, "paint")
PELM_WIRE_NAME(ColorSpec, "color spec")
PELM_WIRE_NAME(StrokeWidth, "stroke width")
PELM_WIRE_NAME(Effect, "effect")
PELM_WIRE_NAME(Weight, "weight")
PELM_WIRE_NAME(LineHeight, "line height")
PELM_WIRE_NAME(NodeKind, "node kind")
PELM_WIRE_NAME(LineSpec, "line")
PELM_WIRE_NAME(Endpoint, "endpoint")
PELM_WIRE_NAME(Target, "target")
PELM_WIRE_NAME(Dim, "dim")
PELM_WIRE_NAME(Radii, "radii")
PELM_WIRE_NAME(Library, "library")
PELM_WIRE_NAME(ElementKind, "element kind")
PELM_WIRE_NAME(RowDirective, "row directive")
#undef PELM_WIRE_NAME

// ---- Smallest encoding of a value -------------------------------------------------------------

template <class T>
struct MinSize;

// The fewest bytes any value of T encodes to: what one list item must take at least.
template <class T>
inline constexpr size_t min_size = MinSize<std::remove_cvref_t<T>>::value;

template <class T>
requires std::is_arithmetic_v<T> || std::is_enum_v<T>
struct MinSize<T> {
  static constexpr size_t value = std::is_enum_v<T> ? 1 : sizeof(T);
};
template <>
struct MinSize<std::string> {
  static constexpr size_t value = 4;
};
template <>
struct MinSize<Color> {
  static constexpr size_t value = 4;
};
template <>
struct MinSize<Id> {
  static constexpr size_t value = 8;
};
template <>
struct MinSize<OptText> {
  static constexpr size_t value = 1;
};
template <>
struct MinSize<OptShortText> {
  static constexpr size_t value = 1;
};
template <>
struct MinSize<OptF64> {
  static constexpr size_t value = 1;
};
template <class T>
struct MinSize<std::optional<T>> {
  static constexpr size_t value = 1;
};
template <class T>
struct MinSize<OptBox<T>> {
  static constexpr size_t value = 1;
};
template <class T>
struct MinSize<std::vector<T>> {
  static constexpr size_t value = 4;
};
template <class T>
struct MinSize<List<T>> {
  static constexpr size_t value = 4;
};
template <class T>
struct MinSize<Box<T>> {
  static constexpr size_t value = min_size<T>;
};
template <class T, size_t N>
struct MinSize<std::array<T, N>> {
  static constexpr size_t value = N * min_size<T>;
};
template <class A, class B>
struct MinSize<std::pair<A, B>> {
  static constexpr size_t value = min_size<A> + min_size<B>;
};
template <class... T>
struct MinSize<std::tuple<T...>> {
  static constexpr size_t value = (size_t{0} + ... + min_size<T>);
};
template <Record T>
struct MinSize<T> {
  static constexpr size_t value = min_size<decltype(std::declval<const T&>().fields())>;
};
template <TaggedVariant T>
struct MinSize<T> {
  static constexpr size_t value = []<class... C>(std::type_identity<std::variant<C...>>) {
    return 1 + std::min({min_size<C>...});
  }(std::type_identity<decltype(T::v)>{});
};

// ---- Decoders ---------------------------------------------------------------------------------

// Reserve no more than this many bytes' worth of list items before the items are read.
inline constexpr size_t RESERVE_LIMIT = 16 * 1024;

template <class T>
requires std::is_unsigned_v<T> &&(!std::is_same_v<T, bool>)Status dec(Reader& r, T& v);
Status dec(Reader& r, bool& v);
Status dec(Reader& r, double& v);
Status dec(Reader& r, std::string& v);
Status dec(Reader& r, OptText& v);  // read as an optional string
Status dec(Reader& r, OptShortText& v);
Status dec(Reader& r, OptF64& v);  // read as an optional number
Status dec(Reader& r, Color& v);
Status dec(Reader& r, Id& v);
// The target is read before the directive byte is judged, so a bad target is reported first.
Status dec(Reader& r, RowDirective& v);
template <NamedEnum E>
Status dec(Reader& r, E& v);
template <class T>
Status dec(Reader& r, std::optional<T>& v);
template <class T>
Status dec(Reader& r, OptBox<T>& v);
template <class T>
Status dec(Reader& r, Box<T>& v);
template <class T>
Status dec(Reader& r, std::vector<T>& v);
template <class T>
Status dec(Reader& r, List<T>& v);
template <class T, size_t N>
Status dec(Reader& r, std::array<T, N>& v);
template <class A, class B>
Status dec(Reader& r, std::pair<A, B>& v);
template <Record T>
Status dec(Reader& r, T& v);
template <TaggedVariant T>
Status dec(Reader& r, T& v);

// Reads one value of T.
template <class T>
Decoding<T> decode(Reader& r) {
  T v{};
  if (auto s = dec(r, v); !s) return std::unexpected(s.error());
  return v;
}

namespace detail {
inline Status fail(DeltaError e) {
  return std::unexpected(e);
}
// The option tag: 0 none, 1 some; anything else is an error.
Decoding<bool> option_tag(Reader& r);
template <class T>
Status items(Reader& r, std::vector<T>& v) {
  auto n = r.count(min_size<T>);
  if (!n) return fail(n.error());
  v.clear();
  v.reserve(std::min<size_t>(*n, std::max<size_t>(1, RESERVE_LIMIT / sizeof(T))));
  for (uint32_t i = 0; i < *n; ++i)
    if (auto s = dec(r, v.emplace_back()); !s) return s;
  return {};
}
}  // namespace detail

template <class T>
requires std::is_unsigned_v<T> &&(!std::is_same_v<T, bool>)Status dec(Reader& r, T& v) {
  Decoding<T> x;
  if constexpr (sizeof(T) == 1)
    x = r.u8();
  else if constexpr (sizeof(T) == 2)
    x = r.u16();
  else if constexpr (sizeof(T) == 4)
    x = r.u32();
  else
    x = r.u64();
  if (!x) return detail::fail(x.error());
  v = *x;
  return {};
}

template <NamedEnum E>
Status dec(Reader& r, E& v) {
  auto b = r.u8();
  if (!b) return detail::fail(b.error());
  if (*b >= case_names(E{}).size()) return detail::fail(DeltaError::tag(WireName<E>::value, *b));
  v = static_cast<E>(*b);
  return {};
}

template <class T>
Status dec(Reader& r, std::optional<T>& v) {
  auto some = detail::option_tag(r);
  if (!some) return detail::fail(some.error());
  if (!*some) {
    v.reset();
    return {};
  }
  return dec(r, v.emplace());
}

template <class T>
Status dec(Reader& r, OptBox<T>& v) {
  auto some = detail::option_tag(r);
  if (!some) return detail::fail(some.error());
  if (!*some) {
    v.reset();
    return {};
  }
  return dec(r, v.emplace());
}

template <class T>
Status dec(Reader& r, Box<T>& v) {
  return dec(r, *v);
}

template <class T>
Status dec(Reader& r, std::vector<T>& v) {
  return detail::items(r, v);
}

template <class T>
Status dec(Reader& r, List<T>& v) {
  v.clear();
  std::vector<T> items;
  Status s = detail::items(r, items);
  v = List<T>(std::move(items));  // an empty list holds no storage
  return s;
}

template <class T, size_t N>
Status dec(Reader& r, std::array<T, N>& v) {
  for (T& x : v)
    if (auto s = dec(r, x); !s) return s;
  return {};
}

template <class A, class B>
Status dec(Reader& r, std::pair<A, B>& v) {
  if (auto s = dec(r, v.first); !s) return s;
  return dec(r, v.second);
}

// A record's `fields()` gives const references; the record itself is ours to fill, so writing
// through them is sound.
template <Record T>
Status dec(Reader& r, T& v) {
  Status s;
  std::apply(
      [&](const auto&... f) {
        (void)((s = dec(r, const_cast<std::remove_cvref_t<decltype(f)>&>(f)), s.has_value()) &&
               ...);
      },
      std::as_const(v).fields());
  return s;
}

template <TaggedVariant T>
Status dec(Reader& r, T& v) {
  auto tag = r.u8();
  if (!tag) return detail::fail(tag.error());
  using V = decltype(v.v);
  constexpr size_t N = std::variant_size_v<V>;
  if (*tag >= N) return detail::fail(DeltaError::tag(WireName<T>::value, *tag));
  Status s;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (void)((*tag == I ? (s = dec(r, v.v.template emplace<I>()), true) : false) || ...);
  }
  (std::make_index_sequence<N>{});
  return s;
}

}  // namespace pelm::doc::delta
