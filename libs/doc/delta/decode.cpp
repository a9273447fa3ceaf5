/*
 * The decoders that need no template: scalars, strings, optional text and numbers, colors, ids and
 * row directives. The templates in the header call them for the fields and items of larger values.
 * Each takes its bytes from the shared `Reader` in wire order and hands the first error straight
 * back, so a caller must stop at a failed status.
 */
#include "doc/delta/decode.h"

namespace pelm::doc::delta {

namespace {
// Indexed by the wire byte, so the order must follow the enum. The enum decoder takes its limit
// from the size: with four names, byte 4 is refused.
constexpr std::array<std::string_view, 4> IMAGE_FORMAT_NAMES{"Rgba8", "Png", "Jpeg", "Webp"};
}  // namespace

std::span<const std::string_view> case_names(ImageFormat) {
  return IMAGE_FORMAT_NAMES;
}

Decoding<bool> detail::option_tag(Reader& r) {
  auto t = r.u8();
  if (!t) return std::unexpected(t.error());
  if (*t > 1) return std::unexpected(DeltaError::tag("option", *t));
  return *t == 1;
}

Status dec(Reader& r, bool& v) {
  auto b = r.u8();
  if (!b) return detail::fail(b.error());
  // Refusing 2 and above leaves each bool a single encoding.
  if (*b > 1) return detail::fail(DeltaError::tag("bool", *b));
  v = *b == 1;
  return {};
}

Status dec(Reader& r, double& v) {
  auto x = r.f64();
  if (!x) return detail::fail(x.error());
  v = *x;
  return {};
}

Status dec(Reader& r, std::string& v) {
  auto s = r.string();
  if (!s) return detail::fail(s.error());
  v = std::move(*s);
  return {};
}

namespace {

// Absent and empty text stay distinct: tag 0 resets the value, while tag 1 followed by an empty
// string assigns one.
template <class T>
Status optional_text(Reader& r, T& v) {
  auto some = detail::option_tag(r);
  if (!some) return detail::fail(some.error());
  if (!*some) {
    v.reset();
    return {};
  }
  auto s = r.string();
  if (!s) return detail::fail(s.error());
  v = std::string_view(*s);
  return {};
}

}  // namespace

Status dec(Reader& r, OptText& v) { return optional_text(r, v); }
Status dec(Reader& r, OptShortText& v) { return optional_text(r, v); }

Status dec(Reader& r, OptF64& v) {
  std::optional<double> n;
  Status s = dec(r, n);
  // Assigned even when the read failed, so only the returned status tells whether `v` is
  // meaningful.
  v = n;
  return s;
}

Status dec(Reader& r, Color& v) {
  auto b = r.take(4);
  if (!b) return detail::fail(b.error());
  v = Color{(*b)[0], (*b)[1], (*b)[2], (*b)[3]};
  return {};
}

Status dec(Reader& r, Id& v) {
  return dec(r, v.value);
}

Status dec(Reader& r, RowDirective& v) {
  auto op = r.u8();
  if (!op) return detail::fail(op.error());
  Target target;
  if (auto s = dec(r, target); !s) return s;
  switch (*op) {
    case 0:
      v = RowDirective::Delete{std::move(target)};
      break;
    case 1:
      v = RowDirective::Ungroup{std::move(target)};
      break;
    case 2:
      v = RowDirective::Undo{std::move(target)};
      break;
    case 3:
      v = RowDirective::Redo{std::move(target)};
      break;
    default:
      // Reached only once the target has decoded; `v` keeps its old value.
      return detail::fail(DeltaError::tag(WireName<RowDirective>::value, *op));
  }
  return {};
}

}  // namespace pelm::doc::delta
