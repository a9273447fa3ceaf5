/*
 * Turns SVG attribute text into geometry: path data into a PathData, and transform lists and
 * angles into matrices and degrees. Each parser walks the text once with a Cursor, computes in
 * double and narrows with to_f32 when handing values to the builder or a matrix. The path parser
 * keeps whatever it built before the first error, while the transform and angle parsers return
 * nullopt for the whole text. There are two transform grammars: the CSS one takes units and
 * ignores the case of names, and the attribute one takes bare numbers and exact names.
 */
#include "svg/internal/grammar.h"

#include <cmath>
#include <numbers>

#include "svg/internal/lexer.h"
#include "svg/internal/path_builder.h"

namespace pelm::svg::internal {
namespace {

// Setting bit 0x20 folds ASCII upper case to lower, so both forms of a command share a count. 0 (z
// takes nothing) and -1 (not a command) must stay distinct, because parse_path_data recognises a
// command by a result of at least 0.
int arg_count(char cmd) {
  switch (cmd | 0x20) {
    case 'm':
    case 'l':
    case 't':
      return 2;
    case 'h':
    case 'v':
      return 1;
    case 'c':
      return 6;
    case 's':
    case 'q':
      return 4;
    case 'a':
      return 7;
    case 'z':
      return 0;
    default:
      return -1;
  }
}

// Reads one command's arguments; arc flags are single digits that may run together.
bool read_args(Cursor& c, char cmd, double* v) {
  const int n = arg_count(cmd);
  for (int i = 0; i < n; ++i) {
    if (i > 0) c.skip_comma_ws();
    // In "a5 5 0 0110 20" the flags are 0 and 1 and the end point is 10 20; reading arguments 3
    // and 4 as numbers would swallow "0110" whole.
    if ((cmd | 0x20) == 'a' && (i == 3 || i == 4)) {
      auto f = c.flag();
      if (!f) return false;
      v[i] = *f ? 1 : 0;
    } else {
      auto x = c.number();
      if (!x) return false;
      v[i] = *x;
    }
  }
  return true;
}

}  // namespace

PathData parse_path_data(std::string_view text) {
  return parse_path_data(text, nullptr);
}

// Arc continuations are the verb indices of every cubic after the first that one arc command
// produced; they are appended, so existing entries of the vector stay. Bad input ends the loop,
// and the commands completed before it are still returned.
PathData parse_path_data(std::string_view text, std::vector<size_t>* arc_continuations) {
  PathBuilder b;
  b.reserve(text.size() / 8);
  Cursor c(text);
  c.skip_ws();
  char cmd = 0;
  // The last control point, for the smooth forms.
  double last_cx = 0, last_cy = 0;
  char prev = 0;
  bool first = true;
  while (!c.at_end()) {
    const char ch = c.peek();
    if (arg_count(ch) >= 0) {
      cmd = ch;
      c.advance();
      c.skip_ws();
    } else if (cmd == 0 || (cmd | 0x20) == 'z') {
      // After z this also stops an endless loop: z needs no arguments, so read_args would succeed
      // forever without moving the cursor.
      break;  // numbers without a command
    }
    // Path data has to open with a move; anything else yields an empty path.
    if (first && (cmd | 0x20) != 'm') break;
    first = false;
    double v[7];
    if (!read_args(c, cmd, v)) break;
    const bool rel = cmd >= 'a';
    const Point cur = b.current();
    // Relative commands add the current point to each coordinate, absolute ones add 0, so the
    // cases below need no separate branches.
    const double ox = rel ? cur.x : 0, oy = rel ? cur.y : 0;
    const char lc = char(cmd | 0x20);
    switch (lc) {
      case 'm':
        b.move_to(to_f32(v[0] + ox), to_f32(v[1] + oy));
        // "M 10 10 20 20" moves to (10, 10) and then draws a line to (20, 20). lc was taken before
        // this change, so prev still records the move.
        cmd = rel ? 'l' : 'L';  // further pairs are lines
        break;
      case 'l':
        b.line_to(to_f32(v[0] + ox), to_f32(v[1] + oy));
        break;
      case 'h':
        b.line_to(to_f32(v[0] + ox), cur.y);
        break;
      case 'v':
        b.line_to(cur.x, to_f32(v[0] + oy));
        break;
      case 'c':
        b.cubic_to(to_f32(v[0] + ox), to_f32(v[1] + oy), to_f32(v[2] + ox), to_f32(v[3] + oy),
                   to_f32(v[4] + ox), to_f32(v[5] + oy));
        last_cx = v[2] + ox;
        last_cy = v[3] + oy;
        break;
      case 's': {
        double x1 = cur.x, y1 = cur.y;
        // The first control point mirrors the previous one about the current point: with current
        // (10, 10) and last control (8, 6) it is (12, 14). After anything but a cubic it is the
        // current point itself. The quadratic forms write the same last_cx and last_cy, so the
        // check on prev is what keeps the two kinds apart.
        if (prev == 'c' || prev == 's') {
          x1 = 2.0 * cur.x - last_cx;
          y1 = 2.0 * cur.y - last_cy;
        }
        b.cubic_to(to_f32(x1), to_f32(y1), to_f32(v[0] + ox), to_f32(v[1] + oy), to_f32(v[2] + ox),
                   to_f32(v[3] + oy));
        last_cx = v[0] + ox;
        last_cy = v[1] + oy;
        break;
      }
      case 'q':
        b.quad_to(to_f32(v[0] + ox), to_f32(v[1] + oy), to_f32(v[2] + ox), to_f32(v[3] + oy));
        last_cx = v[0] + ox;
        last_cy = v[1] + oy;
        break;
      case 't': {
        double x1 = cur.x, y1 = cur.y;
        if (prev == 'q' || prev == 't') {
          x1 = 2.0 * cur.x - last_cx;
          y1 = 2.0 * cur.y - last_cy;
        }
        b.quad_to(to_f32(x1), to_f32(y1), to_f32(v[0] + ox), to_f32(v[1] + oy));
        // The mirrored point is stored, not an argument, so that a run of t commands keeps
        // reflecting from one to the next.
        last_cx = x1;
        last_cy = y1;
        break;
      }
      case 'a': {
        // If the arc's cubics land at verbs 3, 4 and 5, then 4 and 5 are recorded. When it adds no
        // cubic, k starts past the end and nothing is recorded.
        const size_t before = b.verb_count();
        b.arc_to(v[0], v[1], v[2], v[3] != 0, v[4] != 0, v[5] + ox, v[6] + oy);
        if (arc_continuations) {
          // Past the first cubic (a move the builder may insert first is not part of it).
          size_t k = before;
          while (k < b.verb_count() && b.verb(k) != Verb::Cubic) ++k;
          for (++k; k < b.verb_count(); ++k) arc_continuations->push_back(k);
        }
        break;
      }
      case 'z':
        b.close();
        break;
    }
    // Set for implicit repeats too, so the second group of "s" arguments reflects the first.
    prev = lc;
    c.skip_comma_ws();
  }
  return b.finish();
}

// The result is in degrees: "0.25turn" gives 90 and "50grad" gives 45. The unit has to be all that
// follows the number, so trailing text makes the angle invalid.
std::optional<double> parse_angle(std::string_view text) {
  text = trim(text);
  Cursor c(text);
  auto x = c.number();
  if (!x) return std::nullopt;
  const std::string_view unit = c.rest();
  if (unit.empty() || iequals(unit, "deg")) return *x;
  if (iequals(unit, "grad")) return *x * 0.9;
  if (iequals(unit, "rad")) return *x * 180.0 / std::numbers::pi;
  if (iequals(unit, "turn")) return *x * 360.0;
  return std::nullopt;
}

namespace {

// One argument of a CSS transform function: a number and its unit text.
struct CssArg {
  double value = 0;
  // Points into the text being parsed; empty for a plain number.
  std::string_view unit;
};

// Other units, such as em, have no fixed size here and make the whole transform invalid.
std::optional<double> css_length(const CssArg& a) {
  if (a.unit.empty() || iequals(a.unit, "px")) return a.value;
  return std::nullopt;
}

std::optional<double> css_angle(const CssArg& a) {
  if (a.unit.empty() || iequals(a.unit, "deg")) return a.value;
  if (iequals(a.unit, "grad")) return a.value * 0.9;
  if (iequals(a.unit, "rad")) return a.value * 180.0 / std::numbers::pi;
  if (iequals(a.unit, "turn")) return a.value * 360.0;
  return std::nullopt;
}

// Expects the name in lower case. A missing length counts as 0, which gives translate(x) its y,
// whereas a missing plain number is an error.
std::optional<Transform> css_function(std::string_view name, const std::vector<CssArg>& a) {
  const size_t n = a.size();
  const auto rad = [](double deg) { return deg * std::numbers::pi / 180.0; };
  auto len = [&](size_t i) { return i < n ? css_length(a[i]) : std::optional<double>(0.0); };
  auto num = [&](size_t i) -> std::optional<double> {
    if (i >= n || !a[i].unit.empty()) return std::nullopt;
    return a[i].value;
  };
  if (name == "matrix") {
    if (n != 6) return std::nullopt;
    double v[6];
    for (size_t i = 0; i < 6; ++i) {
      auto x = num(i);
      if (!x) return std::nullopt;
      v[i] = *x;
    }
    return Transform{to_f32(v[0]), to_f32(v[1]), to_f32(v[2]),
                     to_f32(v[3]), to_f32(v[4]), to_f32(v[5])};
  }
  if (name == "translate" || name == "translatex" || name == "translatey") {
    if (n < 1 || n > 2 || (name != "translate" && n != 1)) return std::nullopt;
    auto x = len(0), y = len(1);
    if (!x || !y) return std::nullopt;
    // The single argument was read as x, but it is the vertical offset.
    if (name == "translatey") return Transform::translate(0, to_f32(*x));
    return Transform::translate(to_f32(*x), to_f32(*y));
  }
  if (name == "scale" || name == "scalex" || name == "scaley") {
    if (n < 1 || n > 2 || (name != "scale" && n != 1)) return std::nullopt;
    auto x = num(0);
    // A single factor scales both axes.
    auto y = n == 2 ? num(1) : x;
    if (!x || !y) return std::nullopt;
    if (name == "scalex") return Transform::scale(to_f32(*x), 1);
    if (name == "scaley") return Transform::scale(1, to_f32(*x));
    return Transform::scale(to_f32(*x), to_f32(*y));
  }
  if (name == "rotate") {
    if (n != 1 && n != 3) return std::nullopt;
    auto angle = css_angle(a[0]);
    if (!angle) return std::nullopt;
    const double cs = std::cos(rad(*angle)), sn = std::sin(rad(*angle));
    Transform m{to_f32(cs), to_f32(sn), to_f32(-sn), to_f32(cs), 0, 0};
    if (n == 3) {
      auto cx = len(1), cy = len(2);
      // Moving the centre to the origin, rotating and moving back leaves the centre fixed.
      if (!cx || !cy) return std::nullopt;
      m = Transform::translate(to_f32(*cx), to_f32(*cy))
              .pre_concat(m)
              .pre_concat(Transform::translate(to_f32(-*cx), to_f32(-*cy)));
    }
    return m;
  }
  if (name == "skew" || name == "skewx" || name == "skewy") {
    if (n < 1 || n > 2 || (name != "skew" && n != 1)) return std::nullopt;
    auto ax = css_angle(a[0]);
    auto ay = n == 2 ? css_angle(a[1]) : std::optional<double>(0.0);
    if (!ax || !ay) return std::nullopt;
    // The only angle was read into ax, but for skewy it belongs in the y slot of the matrix.
    if (name == "skewy") return Transform{1, to_f32(std::tan(rad(*ax))), 0, 1, 0, 0};
    return Transform{1, to_f32(std::tan(rad(*ay))), to_f32(std::tan(rad(*ax))), 1, 0, 0};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Transform> parse_css_transform(std::string_view text) {
  text = trim(text);
  // "none" is the identity, but empty text is an error, unlike in parse_transform.
  if (iequals(text, "none")) return Transform{};
  Transform t;
  Cursor c(text);
  c.skip_ws();
  if (c.at_end()) return std::nullopt;
  std::vector<CssArg> args;
  while (!c.at_end()) {
    const std::string_view rest = c.rest();
    size_t len = 0;
    while (len < rest.size() && ((rest[len] | 0x20) >= 'a' && (rest[len] | 0x20) <= 'z')) ++len;
    // Ten letters is the length of "translatex", the longest known name, and the size of the
    // buffer below; a longer name must be turned away before it is copied.
    if (len == 0 || len > 10) return std::nullopt;
    char lowered[10];
    for (size_t i = 0; i < len; ++i) lowered[i] = char(rest[i] | 0x20);
    const std::string_view name(lowered, len);
    c.advance(len);
    c.skip_ws();
    if (!c.consume('(')) return std::nullopt;
    args.clear();
    while (true) {
      c.skip_ws();
      if (c.consume(')')) break;
      // No function takes more than six arguments, the count of matrix.
      if (args.size() == 6) return std::nullopt;
      auto x = c.number();
      if (!x) return std::nullopt;
      // Only letters form a unit, so in "50%" the percent sign is left over and fails as the next
      // number.
      const std::string_view after = c.rest();
      size_t u = 0;
      while (u < after.size() && ((after[u] | 0x20) >= 'a' && (after[u] | 0x20) <= 'z')) ++u;
      args.push_back({*x, after.substr(0, u)});
      c.advance(u);
      c.skip_comma_ws();
    }
    auto m = css_function(name, args);
    if (!m) return std::nullopt;
    // Functions compose left to right, with the last one applied to a point first:
    // "translate(10px) scale(2)" takes x = 1 to 12.
    t = t.pre_concat(*m);
    // Commas are not skipped between functions here; one would leave an empty name and fail.
    c.skip_ws();
  }
  return t;
}

// Empty or blank text gives the identity. Numbers carry no units, and angles are in degrees.
std::optional<Transform> parse_transform(std::string_view text) {
  Transform t;
  Cursor c(text);
  c.skip_ws();
  // The position in this list is the case number in the switch below, so the two must change
  // together. Matching is by prefix, but "translateX(" still fails because "(" has to follow the
  // name.
  static constexpr std::string_view names[] = {"matrix", "translate", "scale",
                                               "rotate", "skewX",     "skewY"};
  while (!c.at_end()) {
    int kind = -1;
    for (int i = 0; i < 6; ++i) {
      if (c.rest().starts_with(names[i])) {
        c.advance(names[i].size());
        kind = i;
        break;
      }
    }
    if (kind < 0) return std::nullopt;
    c.skip_ws();
    if (!c.consume('(')) return std::nullopt;
    c.skip_ws();
    double v[6];
    int n = 0;
    bool closed = false;
    while (true) {
      if (c.consume(')')) {
        closed = true;
        break;
      }
      // v is full; a seventh argument leaves closed false and rejects the list.
      if (n == 6) break;
      auto x = c.number();
      if (!x) return std::nullopt;
      v[n++] = *x;
      c.skip_comma_ws();
    }
    if (!closed) return std::nullopt;
    Transform m;
    const auto rad = [](double deg) { return deg * std::numbers::pi / 180.0; };
    switch (kind) {
      case 0:
        if (n != 6) return std::nullopt;
        m = {to_f32(v[0]), to_f32(v[1]), to_f32(v[2]), to_f32(v[3]), to_f32(v[4]), to_f32(v[5])};
        break;
      case 1:
        if (n != 1 && n != 2) return std::nullopt;
        m = Transform::translate(to_f32(v[0]), n == 2 ? to_f32(v[1]) : 0.0f);
        break;
      case 2:
        if (n != 1 && n != 2) return std::nullopt;
        // One factor applies to both axes, whereas a missing y in translate is 0.
        m = Transform::scale(to_f32(v[0]), to_f32(n == 2 ? v[1] : v[0]));
        break;
      case 3: {
        if (n != 1 && n != 3) return std::nullopt;
        const double a = rad(v[0]);
        const double cs = std::cos(a), sn = std::sin(a);
        m = {to_f32(cs), to_f32(sn), to_f32(-sn), to_f32(cs), 0, 0};
        if (n == 3) {
          m = Transform::translate(to_f32(v[1]), to_f32(v[2]))
                  .pre_concat(m)
                  .pre_concat(Transform::translate(to_f32(-v[1]), to_f32(-v[2])));
        }
        break;
      }
      case 4:
        if (n != 1) return std::nullopt;
        // The tangent sits in the third slot, so x grows with y: skewX(45) takes (0, 10) to (10,
        // 10).
        m = {1, 0, to_f32(std::tan(rad(v[0]))), 1, 0, 0};
        break;
      case 5:
        if (n != 1) return std::nullopt;
        m = {1, to_f32(std::tan(rad(v[0]))), 0, 1, 0, 0};
        break;
    }
    t = t.pre_concat(m);
    // Commas between functions are accepted in the attribute form.
    c.skip_comma_ws();
  }
  return t;
}

}  // namespace pelm::svg::internal
