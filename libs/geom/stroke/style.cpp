/*
 * Turns a stroke layer from the document model into a StrokeStyle with defaults filled in.
 * StrokeStyle::of reads the layer once, with caps_argument searching the raw extra arguments for
 * cap words and join_of mapping the optional join. A value that fails a check falls back to a
 * default, and no error is reported.
 */
#include "geom/stroke/style.h"

#include <cmath>
#include <string_view>

namespace pelm::geom {

namespace {

std::optional<CapPair> caps_argument(const std::vector<doc::RawArg>& extra) {
  for (const doc::RawArg& arg : extra) {
    const std::string_view t = arg.text;
    // Text that passes has at least five characters, so size - 5 below cannot wrap; the 10
    // characters of "cap(arrow)" leave 5.
    if (t.size() <= 4 || !t.starts_with("cap(") || !t.ends_with(")")) continue;
    const std::string_view inner = t.substr(4, t.size() - 5);
    const size_t comma = inner.find(',');
    const Cap start = cap_from_str(inner.substr(0, comma));
    if (comma == std::string_view::npos) return CapPair{start, start};
    std::string_view rest = inner.substr(comma + 1);
    // Words after a second comma are dropped: "sq,arrow" is cut to "sq".
    return CapPair{start, cap_from_str(rest.substr(0, rest.find(',')))};
  }
  return std::nullopt;
}

Join join_of(std::optional<doc::StrokeJoin> join) {
  if (!join) return Join::Round;
  switch (*join) {
    case doc::StrokeJoin::Miter:
      return Join::Miter;
    case doc::StrokeJoin::Bevel:
      return Join::Bevel;
    case doc::StrokeJoin::Round:
      break;
  }
  return Join::Round;
}

}  // namespace

StrokeStyle StrokeStyle::of(const doc::StrokeLayer& layer, double width) {
  StrokeStyle s;
  if (layer.dash && !layer.dash->empty()) {
    std::vector<double> d;
    d.reserve(layer.dash->size());
    // max(entry, 0) with NaN as 0.
    for (double v : *layer.dash) d.push_back(v > 0 ? v : 0.0);
    s.dash = std::move(d);
  }
  s.width = width;
  if (layer.miter && std::isfinite(*layer.miter) && *layer.miter >= 1) s.miter = *layer.miter;
  s.caps = caps_argument(layer.extra);
  s.pos = layer.pos.value_or(doc::StrokePos::Center);
  s.join = join_of(layer.join);
  if (layer.dashcap) s.dashcap = cap_from_str(*layer.dashcap);
  return s;
}

}  // namespace pelm::geom
