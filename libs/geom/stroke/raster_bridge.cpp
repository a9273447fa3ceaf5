#include "geom/stroke/raster_bridge.h"

#include "geom/internal/curve.h"

namespace pelm::geom {

namespace {

using internal::fits_f32;

bool fits(Pt p) {
  return fits_f32(p.x) && fits_f32(p.y);
}

bool seg_fits(const Seg& s) {
  switch (s.v.index()) {
    case 0:
      return fits(std::get<Seg::Move>(s.v).to);
    case 1:
      return fits(std::get<Seg::Line>(s.v).to);
    case 2: {
      const auto& q = std::get<Seg::Quad>(s.v);
      return fits(q.ctrl) && fits(q.to);
    }
    case 3: {
      const auto& c = std::get<Seg::Cubic>(s.v);
      return fits(c.c1) && fits(c.c2) && fits(c.to);
    }
    default:
      return true;
  }
}

float f(double v) {
  return static_cast<float>(v);  // callers checked that v fits
}

void push_seg(raster::PathBuilder& b, const Seg& s) {
  switch (s.v.index()) {
    case 0: {
      const Pt p = std::get<Seg::Move>(s.v).to;
      b.move_to(f(p.x), f(p.y));
      break;
    }
    case 1: {
      const Pt p = std::get<Seg::Line>(s.v).to;
      b.line_to(f(p.x), f(p.y));
      break;
    }
    case 2: {
      const auto& q = std::get<Seg::Quad>(s.v);
      b.quad_to(f(q.ctrl.x), f(q.ctrl.y), f(q.to.x), f(q.to.y));
      break;
    }
    case 3: {
      const auto& c = std::get<Seg::Cubic>(s.v);
      b.cubic_to(f(c.c1.x), f(c.c1.y), f(c.c2.x), f(c.c2.y), f(c.to.x), f(c.to.y));
      break;
    }
    default:
      b.close();
      break;
  }
}

}  // namespace

void push_raster_path(raster::PathBuilder& builder, const Path& path) {
  const std::vector<Seg>& segs = path.segs;
  // Runs of segments that make one subpath: from a move, or from the segment after a close,
  // through the next close or up to the next move. A run after a close starts at the last move.
  Pt last_move{};
  bool last_move_fits = true;
  bool previous_dropped = false;
  size_t i = 0;
  while (i < segs.size()) {
    const size_t begin = i;
    const bool leads_with_move = segs[i].v.index() == 0;
    bool ok = leads_with_move ? seg_fits(segs[i]) : last_move_fits;
    size_t end = i + (leads_with_move ? 1 : 0);
    while (end < segs.size() && segs[end].v.index() != 0) {
      ok = ok && seg_fits(segs[end]);
      if (segs[end++].v.index() == 4) break;
    }
    if (leads_with_move) {
      last_move = std::get<Seg::Move>(segs[begin].v).to;
      last_move_fits = fits(last_move);
    }
    if (ok) {
      // The builder continues after a close from the subpath it closed last; when that one was
      // left out, say where this run starts.
      if (!leads_with_move && previous_dropped) builder.move_to(f(last_move.x), f(last_move.y));
      for (size_t k = begin; k < end; ++k) push_seg(builder, segs[k]);
    }
    previous_dropped = !ok;
    i = end;
  }
}

std::optional<raster::Path> to_raster_path(const Path& path) {
  raster::PathBuilder b;
  push_raster_path(b, path);
  return b.finish();
}

Path from_raster_path(const raster::Path& path, bool even_odd) {
  Path out;
  out.even_odd = even_odd;
  out.segs.reserve(path.size());
  auto w = [](raster::Point p) { return Pt{p.x, p.y}; };
  for (const raster::Segment& s : path.segments()) {
    if (const auto* m = std::get_if<raster::MoveTo>(&s)) {
      out.segs.push_back(Seg::Move{w(m->to)});
    } else if (const auto* l = std::get_if<raster::LineTo>(&s)) {
      out.segs.push_back(Seg::Line{w(l->to)});
    } else if (const auto* q = std::get_if<raster::QuadTo>(&s)) {
      out.segs.push_back(Seg::Quad{w(q->control), w(q->to)});
    } else if (const auto* c = std::get_if<raster::CubicTo>(&s)) {
      out.segs.push_back(Seg::Cubic{w(c->control1), w(c->control2), w(c->to)});
    } else {
      out.segs.push_back(Seg::Close{});
    }
  }
  return out;
}

}  // namespace pelm::geom
