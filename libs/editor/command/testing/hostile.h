// Hostile property writes for the tests and the benchmarks: property paths and values whose
// bytes (the path case, a corner, a side, a field code, a stop part, a stroke side, an effect
// source, a choice) run over every value a byte can hold, and a small page with an element of
// each kind those paths address. Nothing here may crash or leave a page that does not print and
// read back.
//
//   for (const auto& w : hostile_writes(31)) set_props(page_ids, w.path, w.value);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "doc/bl/parse.h"
#include "doc/model/document.h"
#include "editor/props/path.h"
#include "editor/props/value.h"

namespace pelm::editor::command::testing {

struct HostileWrite {
  props::PropPath path;
  props::Value value;
  std::string what;  // names the write in a failure message
};

// A page with a frame, a rectangle with every kind of fill, two strokes and an effect, an
// auto-layout frame with children, an ellipse, a line, a text with a span and a vector with
// region fills.
inline doc::Document hostile_page() {
  auto page = doc::bl::parse(
      "bp:v1\n---\n"
      "0000000000000001 fr s(600,400) f[(#FFFFFF)] clip\n"
      "  0000000000000002 r p(10,10) s(120,60) rd(4) o(0.8) f[(#0F172A),(linear(160,#6366F1,#EC4899)),"
      "(img(Assets/a.png,fit)),(inner(#000000,o(0.2),y(2),blur(4))),(blur(12))] "
      "st[(#D4D4D8,w(1),pos(i)),(#000000,w(0,0,1,0),join(r),miter(4),dash(4,2))] "
      "shadow(#000000,o(0.1),y(2),blur(3))\n"
      "  0000000000000003 al(h,g(8),pad(4,8),x(c)) p(200,10) s(hug,hug)\n"
      "    0000000000000004 r s(40,40)\n"
      "    0000000000000005 r s(fill,40)\n"
      "  0000000000000006 c(24) arc(90,68) p(10,200)\n"
      "  0000000000000007 t(\"Hello there\",Inter,14) p(300,200)\n"
      "  0000000000000008 line p(10,300) s(100,0) st[(#000000,w(2))]\n");
  doc::Document out = page ? std::move(*page) : doc::Document{};
  doc::VectorNetwork net;
  const auto solid = [](uint8_t r) {
    return doc::FillLayer{.paint = doc::Paint::Solid{doc::ColorSpec::Hex{doc::Color{r, 0, 0, 255}}, std::nullopt}};
  };
  net.region_fills = {{1, {solid(10)}}, {2, {solid(20)}}};
  doc::Element vector(doc::Id{9}, doc::ElementKind::Vector{net});
  if (!out.roots.empty()) out.roots.front().children.push_back(std::move(vector));
  return out;
}

// Every element id of the hostile page.
inline std::vector<doc::Id> hostile_ids() {
  std::vector<doc::Id> out;
  for (uint64_t i = 1; i <= 9; ++i) out.push_back(doc::Id{i});
  return out;
}

// A value of every tag: no value, a number, a flag, a text, a colour, a list and the second
// choice of each list.
inline std::vector<props::Value> value_of_each_tag() {
  using props::Value;
  std::vector<Value> out{Value{}, Value::Number{4}, Value::Flag{true}, Value::Text{"Inter"},
                         Value::Color{doc::Color{1, 2, 3, 128}}, Value::Numbers{{4, 2}}};
  for (uint64_t tag = 6; tag < 19; ++tag) out.push_back(*Value::choice(tag, 1));
  return out;
}

// A choice value holding any byte, in range or not (built as a stray byte would arrive).
inline props::Value raw_choice(uint8_t tag, uint8_t byte) {
  using props::Value;
  Value out;
  switch (tag) {
    case 6: out.v = static_cast<props::Sizing>(byte); break;
    case 7: out.v = static_cast<props::PinChoice>(byte); break;
    case 8: out.v = static_cast<props::Axis>(byte); break;
    case 9: out.v = static_cast<props::AlignChoice>(byte); break;
    case 10: out.v = static_cast<doc::BlendMode>(byte); break;
    case 11: out.v = static_cast<props::TextAlignChoice>(byte); break;
    case 12: out.v = static_cast<props::VAlignChoice>(byte); break;
    case 13: out.v = static_cast<props::CaseChoice>(byte); break;
    case 14: out.v = static_cast<props::Resize>(byte); break;
    case 15: out.v = static_cast<props::StrokePosChoice>(byte); break;
    case 16: out.v = static_cast<props::StrokeJoinChoice>(byte); break;
    case 17: out.v = static_cast<props::CapChoice>(byte); break;
    default: out.v = static_cast<props::ImageModeChoice>(byte); break;
  }
  return out;
}

// One path of each of the 61 cases, with a payload that addresses something on the page.
inline std::vector<props::PropPath> path_of_each_case() {
  using namespace props;
  std::vector<PropPath> out;
  for (uint64_t c = 0; c < PATH_CASES; ++c) {
    if (auto p = PropPath::from(c, 1)) out.push_back(*p);
  }
  out.push_back(PropPath::fill(1, PaintField::of(PaintCode::Blend)));
  out.push_back(PropPath::stroke(0, StrokeField::of(StrokeCode::Position)));
  out.push_back(PropPath::effect({0, 0}, EffectField::of(EffectCode::Blend)));
  out.push_back(PropPath::region_fill(Regions{Regions::All{}}, 0, PaintField::of(PaintCode::Blend)));
  return out;
}

// Whether byte b of a list of `count` entries is kept at `stride`: every byte at stride 1; else
// the bytes around the end of the list, the last byte and every stride-th one.
inline bool kept(uint32_t b, uint32_t count, uint32_t stride) {
  return stride <= 1 || b + 1 == count || b == count || b == 255 || b % stride == 0;
}

// The hostile writes; `stride` 1 gives every one, a larger stride a sample that keeps every list's
// boundary bytes.
inline std::vector<HostileWrite> hostile_writes(uint32_t stride) {
  using namespace props;
  std::vector<HostileWrite> out;
  const auto add = [&](PropPath p, Value v, std::string what) {
    out.push_back(HostileWrite{std::move(p), std::move(v), std::move(what)});
  };
  const std::vector<Value> values = value_of_each_tag();
  // Every path case with every choice byte.
  for (const PropPath& p : path_of_each_case())
    for (uint8_t tag = 6; tag < 19; ++tag)
      for (uint32_t b = 0; b < 256; ++b)
        if (kept(b, choice_count(tag), stride))
          add(p, raw_choice(tag, static_cast<uint8_t>(b)),
              "case " + std::to_string(int(p.kind)) + " tag " + std::to_string(tag) + " byte " + std::to_string(b));
  // Every case byte, with a value of each tag.
  for (uint32_t b = 0; b < 256; ++b) {
    if (!kept(b, PATH_CASES, stride)) continue;
    PropPath p;
    p.kind = static_cast<PathCase>(b);
    for (const Value& v : values) add(p, v, "case byte " + std::to_string(b) + " tag " + std::to_string(v.tag()));
  }
  // The bytes inside paths, with a value of each tag.
  for (uint32_t b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    std::vector<std::pair<PropPath, std::string>> paths;
    if (kept(b, 4, stride)) {
      paths.emplace_back(PropPath::corner(static_cast<Corner>(byte)), "corner");
      paths.emplace_back(PropPath::pad(static_cast<Side>(byte)), "side");
      paths.emplace_back(PropPath::stroke(1, StrokeField::side_width(static_cast<Side>(byte))), "stroke side");
    }
    if (kept(b, 10, stride)) {
      paths.emplace_back(PropPath::fill(1, PaintField{static_cast<PaintCode>(byte), 0, 0}), "paint code");
      paths.emplace_back(PropPath::region_fill(Regions{Regions::One{2}}, 0, PaintField{static_cast<PaintCode>(byte), 0, 0}),
                         "region paint code");
      paths.emplace_back(PropPath::effect({0, 0}, EffectField{static_cast<EffectCode>(byte), 0}), "effect code");
    }
    if (kept(b, 17, stride))
      paths.emplace_back(PropPath::stroke(0, StrokeField{static_cast<StrokeCode>(byte), 0, 0, Side::Top}), "stroke code");
    if (kept(b, 3, stride)) {
      paths.emplace_back(PropPath::fill(1, PaintField::stop(0, byte)), "stop part");
      paths.emplace_back(PropPath::stroke(0, StrokeField::paint(PaintField::stop(0, byte))), "stroke stop part");
    }
    if (kept(b, 2, stride)) {
      paths.emplace_back(PropPath::effect({byte, 0}, EffectField::of(EffectCode::Opacity)), "effect source");
      paths.emplace_back(PropPath::effect({byte, 0}, EffectField::of(EffectCode::Color)), "effect source colour");
    }
    for (const auto& [p, name] : paths)
      for (const Value& v : values) add(p, v, name + " byte " + std::to_string(b) + " tag " + std::to_string(v.tag()));
  }
  return out;
}

}  // namespace pelm::editor::command::testing
