// Small helpers shared by the property model's sources (not part of the library's interface):
// trimming, value access, plain bound numbers, the wrong-kind error, a text's font size, a
// paint's stop list and clearing span overrides.
#pragma once

#include <cmath>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "doc/model/element.h"
#include "doc/model/paint.h"
#include "doc/model/text_style.h"
#include "editor/props/path.h"
#include "editor/props/value.h"
#include "editor/session/error.h"

namespace pelm::editor::props::common {

inline bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

inline std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

template <class T>
const T* as(const Value& v) {
  return std::get_if<T>(&v.v);
}

inline doc::Bound<double> plain(double v) { return doc::Bound<double>{v, std::nullopt}; }

// "<label> takes a different kind of value".
inline std::unexpected<session::EditorError> wrong(const PropPath& p) {
  return std::unexpected(session::EditorError{session::EditorError::WrongValueKind{label(p)}});
}

// The text's size when set, finite and positive, else 16.
inline double font_size_of(const doc::TextStyle& t) {
  if (t.size && std::isfinite(t.size->value) && t.size->value > 0) return t.size->value;
  return 16;
}

// The stops of a gradient, or a shader's colour list; null for other paints.
template <class P>
auto* stops_of(P& p) {
  using Stops = std::conditional_t<std::is_const_v<P>, const std::vector<doc::Stop>, std::vector<doc::Stop>>;
  Stops* out = nullptr;
  if (auto* g = p.template get_if<doc::Paint::Linear>()) out = &g->stops;
  else if (auto* g = p.template get_if<doc::Paint::Radial>()) out = &g->stops;
  else if (auto* g = p.template get_if<doc::Paint::Angular>()) out = &g->stops;
  else if (auto* g = p.template get_if<doc::Paint::Diamond>()) out = &g->stops;
  else if (auto* s = p.template get_if<doc::Paint::Shader>()) out = &s->shader.colors;
  return out;
}

// Whether a span still overrides anything of its text.
inline bool keeps_anything(const doc::Span& s) {
  return s.bold || s.italic || s.underline || s.strike || s.weight || s.size || s.family || s.paint ||
         s.opacity || s.letter_spacing || s.link || !s.extra.empty();
}

// Applies `change` to every span, then drops the spans that no longer override anything.
template <class F>
void clear_spans(doc::Element& e, F&& change) {
  for (doc::Span& s : e.spans) change(s);
  if (!e.spans.empty()) erase_if(e.spans, [](const doc::Span& s) { return !keeps_anything(s); });
}

}  // namespace pelm::editor::props::common
