// Paths for the triangle tessellator: a flat list of 32-bit commands, subpath by subpath, that
// the render engine flattens and hands to its tessellator.
//
//   using namespace pelm::geom;
//   TessPath t = to_tess_path(path);
//   for (const TessCmd& c : t.cmds) {
//     if (auto* b = std::get_if<TessCmd::Begin>(&c.v)) { ... b->at ... }
//     else if (auto* e = std::get_if<TessCmd::End>(&c.v)) { ... e->closed ... }
//   }
#pragma once

#include <variant>
#include <vector>

#include "geom/path/path.h"

namespace pelm::geom {

struct TessPt {
  float x = 0;
  float y = 0;
  friend bool operator==(const TessPt&, const TessPt&) = default;
};

struct TessCmdCases {
  struct Begin {
    TessPt at;
    friend bool operator==(const Begin&, const Begin&) = default;
  };
  struct Line {
    TessPt to;
    friend bool operator==(const Line&, const Line&) = default;
  };
  struct Quad {
    TessPt ctrl;
    TessPt to;
    friend bool operator==(const Quad&, const Quad&) = default;
  };
  struct Cubic {
    TessPt c1;
    TessPt c2;
    TessPt to;
    friend bool operator==(const Cubic&, const Cubic&) = default;
  };
  struct End {
    bool closed = false;
    friend bool operator==(const End&, const End&) = default;
  };
};
struct TessCmd : TessCmdCases {
  std::variant<Begin, Line, Quad, Cubic, End> v;

  template <class C>
  TessCmd(C c) : v(c) {}
  friend bool operator==(const TessCmd& a, const TessCmd& b) { return a.v == b.v; }
};

struct TessPath {
  std::vector<TessCmd> cmds;
  friend bool operator==(const TessPath&, const TessPath&) = default;
};

// Largest coordinate magnitude handed to the tessellator.
inline constexpr double MAX_TESS_COORD = 1e12;

// Each subpath of `path` as begin, its edges, and end with its closed flag. A subpath with a
// coordinate beyond ±1e12 or NaN is left out whole.
TessPath to_tess_path(const Path& path);

}  // namespace pelm::geom
