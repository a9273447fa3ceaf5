#include "svg/internal/grammar.h"

#include <cmath>
#include <numbers>

#include "svg/internal/lexer.h"
#include "svg/internal/path_builder.h"

namespace pelm::svg::internal {
namespace {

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
      break;  // numbers without a command
    }
    if (first && (cmd | 0x20) != 'm') break;
    first = false;
    double v[7];
    if (!read_args(c, cmd, v)) break;
    const bool rel = cmd >= 'a';
    const Point cur = b.current();
    const double ox = rel ? cur.x : 0, oy = rel ? cur.y : 0;
    const char lc = char(cmd | 0x20);
    switch (lc) {
      case 'm':
        b.move_to(to_f32(v[0] + ox), to_f32(v[1] + oy));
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
        last_cx = x1;
        last_cy = y1;
        break;
      }
      case 'a':
        b.arc_to(v[0], v[1], v[2], v[3] != 0, v[4] != 0, v[5] + ox, v[6] + oy);
        break;
      case 'z':
        b.close();
        break;
    }
    prev = lc;
    c.skip_comma_ws();
  }
  return b.finish();
}

std::optional<Transform> parse_transform(std::string_view text) {
  Transform t;
  Cursor c(text);
  c.skip_ws();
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
        m = {1, 0, to_f32(std::tan(rad(v[0]))), 1, 0, 0};
        break;
      case 5:
        if (n != 1) return std::nullopt;
        m = {1, to_f32(std::tan(rad(v[0]))), 0, 1, 0, 0};
        break;
    }
    t = t.pre_concat(m);
    c.skip_comma_ws();
  }
  return t;
}

}  // namespace pelm::svg::internal
