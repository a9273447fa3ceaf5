/*
 * Flattens a path of double-precision subpaths into one list of float commands for a tessellator.
 * to_tess_path goes over the edges of a subpath twice: first to check the points, then to convert
 * them into commands between a Begin and an End. A subpath without edges still yields its Begin
 * and End.
 */
#include "geom/stroke/tess_path.h"

#include <cmath>

namespace pelm::geom {

namespace {

// Also false for NaN, which a plain magnitude comparison would let through.
bool usable(Pt p) {
  return std::fabs(p.x) <= MAX_TESS_COORD && std::fabs(p.y) <= MAX_TESS_COORD;
}

TessPt narrow(Pt p) {
  return {static_cast<float>(p.x), static_cast<float>(p.y)};  // |v| <= 1e12 fits a float
}

bool edge_usable(const Edge& e) {
  if (const auto* c = std::get_if<Edge::Cubic>(&e.v)) {
    return usable(c->c1) && usable(c->c2) && usable(c->to);
  }
  if (const auto* q = std::get_if<Edge::Quad>(&e.v)) return usable(q->ctrl) && usable(q->to);
  // Whatever is neither cubic nor quad has to be a Line here, since std::get throws on another
  // alternative.
  return usable(std::get<Edge::Line>(e.v).to);
}

}  // namespace

TessPath to_tess_path(const Path& path) {
  TessPath out;
  for (const Subpath& sp : path.subpaths()) {
    if (!usable(sp.start)) continue;
    bool ok = true;
    for (const Edge& e : sp.edges) ok = ok && edge_usable(e);
    // Nothing of this subpath has been appended yet, so skipping leaves no Begin without its End.
    if (!ok) continue;
    out.cmds.push_back(TessCmd::Begin{narrow(sp.start)});
    for (const Edge& e : sp.edges) {
      if (const auto* c = std::get_if<Edge::Cubic>(&e.v)) {
        out.cmds.push_back(TessCmd::Cubic{narrow(c->c1), narrow(c->c2), narrow(c->to)});
      } else if (const auto* q = std::get_if<Edge::Quad>(&e.v)) {
        out.cmds.push_back(TessCmd::Quad{narrow(q->ctrl), narrow(q->to)});
      } else {
        out.cmds.push_back(TessCmd::Line{narrow(std::get<Edge::Line>(e.v).to)});
      }
    }
    out.cmds.push_back(TessCmd::End{sp.closed});
  }
  return out;
}

}  // namespace pelm::geom
