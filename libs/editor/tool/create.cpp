/*
 * Turns a creation request into a document element and picks default layer names. `build` starts
 * from a frame and switches on the shape: boxes are normalised by `place_box`, while lines and
 * arrows become a rotated two-node network in `place_line`. Each element gets one paint layer,
 * whose id is drawn from the caller's mint. The switch in `build` and the word table in
 * `kind_word` both go by the variant's index, so they must follow the order of the alternatives in
 * `Shape`.
 */
#include "editor/tool/create.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "editor/internal/round.h"

namespace pelm::editor::create {
namespace {

using internal::round4;

constexpr doc::Color WHITE{255, 255, 255, 255};
constexpr doc::Color LIGHT_GREY{0xD9, 0xD9, 0xD9, 255};
constexpr doc::Color BLACK{0, 0, 0, 255};

doc::Paint solid(doc::Color c) {
  return doc::Paint::Solid{doc::ColorSpec::Hex{c}, std::nullopt};
}

doc::FillLayer fill(doc::Color c, session::Mint& mint) {
  doc::FillLayer f;
  f.id = mint.layer();
  f.paint = solid(c);
  return f;
}

doc::StrokeLayer stroke(session::Mint& mint) {
  doc::StrokeLayer s;
  s.id = mint.layer();
  s.paint = solid(BLACK);
  return s;
}

doc::Position at(double x, double y) {
  return doc::Position{doc::Coord::Value{round4(x)}, doc::Coord::Value{round4(y)}};
}

doc::Dim fixed(double v) {
  return doc::Dim::Fixed{round4(v)};
}

// The normalised box: the top-left corner unless in flow, and the absolute extents.
void place_box(doc::Element& el, const Box& b, bool in_flow, bool hug_height) {
  if (!in_flow) el.position = at(std::min(b.x, b.x + b.w), std::min(b.y, b.y + b.h));
  doc::Size size;
  size.w = fixed(std::fabs(b.w));
  // A hugging height ignores the drag's extent, but the position above still uses it: a text box
  // dragged up by 40 from y 100 starts at y 60.
  size.h = hug_height ? doc::Dim{doc::Dim::Hug{}} : fixed(std::fabs(b.h));
  el.size = std::move(size);
}

// A two-node network along the x axis, rotated onto the drag about its centre.
void place_line(doc::Element& el, const Box& b, bool in_flow, bool arrow) {
  const double sq = b.w * b.w + b.h * b.h;
  const double len = std::sqrt(sq);
  // The factor turns radians into degrees. A drag of zero length has no direction and counts as
  // angle 0.
  const double angle = sq > 0 ? std::atan2(b.h, b.w) * 57.29577951308232 : 0.0;
  doc::VectorNetwork net;
  net.nodes.push_back(doc::VNode{0, 0, 0, doc::NodeKind::Straight{}, std::nullopt});
  net.nodes.push_back(doc::VNode{1, round4(len), 0, doc::NodeKind::Straight{},
                                 arrow ? std::optional<std::string>("ar") : std::nullopt});
  doc::VEdge edge;
  edge.id = 0;
  edge.a = 0;
  edge.b = 1;
  edge.implicit_handles = true;
  net.edges.push_back(edge);
  net.no_regions = true;
  el.kind = doc::ElementKind::Vector{std::move(net)};
  // The unrotated line is centred on the drag's midpoint. A drag from (0, 0) by (30, 40) has
  // length 50 and midpoint (15, 20), so it is placed at (-10, 20) and turned by 53.1301 degrees,
  // which brings its ends back onto the drag.
  if (!in_flow) el.position = at(b.x + b.w / 2 - len / 2, b.y + b.h / 2);
  el.size = doc::Size{fixed(len), fixed(0), std::nullopt};
  double r = std::fmod(angle, 360.0);
  if (r < 0) r += 360.0;
  r = round4(r);
  // Rounding can reach 360 again: -0.00001 becomes 359.99999 and then 360, which must be stored as
  // no rotation.
  if (r >= 360.0) r = 0;
  if (r != 0) el.rare.mut().rotation = r;
}

}  // namespace

bool operator==(const Shape::Vector& a, const Shape::Vector& b) {
  return doc::same(a.network, b.network);
}

std::string_view kind_word(const Shape& shape) {
  static constexpr std::string_view WORDS[] = {"Frame", "Rectangle", "Ellipse", "Line",
                                               "Arrow", "",          "",        "Vector"};
  // A new alternative in `Shape` needs an entry here at the same index, or the lookup reads the
  // wrong word or runs past the table.
  return WORDS[shape.v.index()];
}

doc::TextStyle text_style(std::string content) {
  doc::TextStyle s;
  s.content = std::move(content);
  s.family = doc::Bound<std::string>{"Inter", std::nullopt};
  s.size = doc::Bound<double>{16, std::nullopt};
  return s;
}

doc::Element build(const Shape& shape, doc::Id id, const Box& box, bool in_flow,
                   std::optional<std::string> name, session::Mint& mint) {
  doc::Element el(id, doc::ElementKind::Frame{});
  el.name = std::move(name);
  switch (shape.v.index()) {
    case 0:  // Frame
      place_box(el, box, in_flow, false);
      el.fills.push_back(fill(WHITE, mint));
      el.flags.clip = true;
      break;
    case 1:  // Rectangle
      el.kind = doc::ElementKind::Rect{};
      place_box(el, box, in_flow, false);
      el.fills.push_back(fill(LIGHT_GREY, mint));
      break;
    case 2:  // Ellipse
      el.kind = doc::ElementKind::Circle{};
      place_box(el, box, in_flow, false);
      el.fills.push_back(fill(LIGHT_GREY, mint));
      break;
    case 3:  // Line
    case 4:  // Arrow
      place_line(el, box, in_flow, shape.v.index() == 4);
      el.strokes.push_back(stroke(mint));
      break;
    case 5:  // Text
      el.kind = doc::ElementKind::Text{text_style(std::get<Shape::Text>(shape.v).content)};
      // Only the box's corner is used; the size keeps the element's default, and w and h are
      // ignored.
      if (!in_flow) el.position = at(box.x, box.y);
      el.fills.push_back(fill(BLACK, mint));
      break;
    case 6:  // TextBox
      el.kind = doc::ElementKind::Text{text_style(std::get<Shape::TextBox>(shape.v).content)};
      place_box(el, box, in_flow, true);
      el.fills.push_back(fill(BLACK, mint));
      break;
    default:  // Vector
      // The network is copied unscaled; the box sets only the element's position and size.
      el.kind = doc::ElementKind::Vector{std::get<Shape::Vector>(shape.v).network};
      place_box(el, box, in_flow, false);
      el.strokes.push_back(stroke(mint));
      break;
  }
  return el;
}

std::string next_name(const doc::Document& page, std::string_view word) {
  uint64_t m = 0;
  page.walk([&](const doc::Element& e) {
    if (!e.name) return;
    const std::string_view n = *e.name;
    // The shortest match is the word, a space and one digit, so "Rectangle" and "Rectangles 2" do
    // not count for "Rectangle".
    if (n.size() < word.size() + 2 || n.compare(0, word.size(), word) != 0 || n[word.size()] != ' ')
      return;
    const std::string_view digits = n.substr(word.size() + 1);
    for (char c : digits)
      if (c < '0' || c > '9') return;
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size()) return;
    m = std::max(m, v);
  });
  // At the largest 64-bit number, adding one would wrap to 0, so that number is used again.
  const uint64_t next = m == std::numeric_limits<uint64_t>::max() ? m : m + 1;
  return std::string(word) + " " + std::to_string(next);
}

}  // namespace pelm::editor::create
