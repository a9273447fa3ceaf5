/*
 * Turns a resolved tree into text: a size line, the drawing's nodes, then the clip paths and masks
 * with their content. Small writers append to one shared output string, and values such as
 * identity transforms and full opacity leave no trace in it. `dump` walks the nodes with its own
 * stack, while `node_line` writes one node and hands back its children for the walk to queue. Clip
 * paths and masks are numbered by their place in the tree's lists, which is the number that
 * `clip=` and `mask=` refer to.
 */
#include "svg/tree/dump.h"

#include <charconv>
#include <vector>

namespace pelm::svg {
namespace {

void num(std::string& out, float v) {
  if (v == 0) v = 0;  // no "-0"
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void hex(std::string& out, Color c) {
  static constexpr char D[] = "0123456789abcdef";
  out += '#';
  for (uint8_t v : {c.red, c.green, c.blue}) {
    // High digit first, with leading zeros kept: 10 gives `0a`.
    out += D[v >> 4];
    out += D[v & 15];
  }
}

void transform(std::string& out, const char* name, const Transform& t) {
  // A matrix absent from the dump therefore means identity.
  if (t.is_identity()) return;
  out += ' ';
  out += name;
  out += "=[";
  const float v[] = {t.a, t.b, t.c, t.d, t.e, t.f};
  for (int i = 0; i < 6; ++i) {
    if (i) out += ' ';
    num(out, v[i]);
  }
  out += ']';
}

void id(std::string& out, const std::string& s) {
  if (s.empty()) return;
  out += " id=\"" + s + "\"";
}

void stops(std::string& out, const std::vector<Stop>& stops) {
  out += " stops=[";
  for (size_t i = 0; i < stops.size(); ++i) {
    if (i) out += ' ';
    num(out, stops[i].offset);
    out += ':';
    hex(out, stops[i].color);
    if (stops[i].opacity != 1) {
      out += '@';
      num(out, stops[i].opacity);
    }
  }
  out += ']';
}

const char* spread_name(SpreadMethod s) {
  return s == SpreadMethod::Pad ? "pad" : s == SpreadMethod::Reflect ? "reflect" : "repeat";
}

// `opacity` belongs to the fill or stroke rather than to the paint, so its suffix follows the
// closing bracket, as in `linear(...)@0.5`, while the opacities of single stops stay inside.
void paint(std::string& out, const Paint& p, float opacity) {
  if (const Color* c = std::get_if<Color>(&p)) {
    hex(out, *c);
  } else if (const LinearGradient* g = std::get_if<LinearGradient>(&p)) {
    out += "linear(";
    out += g->id + " ";
    for (float v : {g->x1, g->y1, g->x2, g->y2}) num(out, v), out += ' ';
    out += spread_name(g->spread_method);
    transform(out, "ts", g->transform);
    stops(out, g->stops);
    out += ')';
  } else if (const RadialGradient* g = std::get_if<RadialGradient>(&p)) {
    out += "radial(";
    out += g->id + " ";
    for (float v : {g->cx, g->cy, g->r, g->fx, g->fy}) num(out, v), out += ' ';
    // Labelled because it is optional: the five numbers before it keep their positions whether or
    // not it is there.
    if (g->fr != 0) out += "fr=", num(out, g->fr), out += ' ';
    out += spread_name(g->spread_method);
    transform(out, "ts", g->transform);
    stops(out, g->stops);
    out += ')';
  } else if (const Pattern* pt = std::get_if<Pattern>(&p)) {
    out += "pattern(" + pt->id + ")";
  }
  if (opacity != 1) {
    out += '@';
    num(out, opacity);
  }
}

void path_data(std::string& out, const PathData& d) {
  out += " d=\"";
  // Runs on across verbs, since all points sit in one flat list. Each verb must consume exactly
  // its own count, or every later segment would print the wrong points.
  size_t pi = 0;
  bool first = true;
  for (Verb v : d.verbs) {
    if (!first) out += ' ';
    first = false;
    // Indexed by the value of `Verb`, so the letters must keep the enum's order. A cubic prints as
    // `C1,2 3,4 5,6` and a close as a bare `Z`.
    const char* letter = "MLQCZ";
    out += letter[int(v)];
    const int n = v == Verb::Move || v == Verb::Line ? 1
                  : v == Verb::Quad                  ? 2
                  : v == Verb::Cubic                 ? 3
                                                     : 0;
    for (int i = 0; i < n; ++i, ++pi) {
      out += i ? " " : "";
      num(out, d.points[pi].x);
      out += ',';
      num(out, d.points[pi].y);
    }
  }
  out += '"';
}

const char* blend_name(BlendMode b) {
  // Indexed by the value of `BlendMode`: a mode added or moved in the enum needs the same change
  // here.
  static constexpr const char* N[] = {"normal",     "multiply",   "screen",      "overlay",
                                      "darken",     "lighten",    "color-dodge", "color-burn",
                                      "hard-light", "soft-light", "difference",  "exclusion",
                                      "hue",        "saturation", "color",       "luminosity"};
  return N[int(b)];
}

// Appends one node's line without the newline. `kids` is set for groups and for texts with an
// outline and otherwise left untouched, so the caller must clear it between nodes.
void node_line(std::string& out, const Tree& tree, const Node& n, std::vector<NodeId>* kids) {
  if (const Group* g = std::get_if<Group>(&n)) {
    out += "group";
    id(out, g->id);
    transform(out, "transform", g->transform);
    if (g->opacity != 1) out += " opacity=", num(out, g->opacity);
    if (g->blend_mode != BlendMode::Normal)
      out += std::string(" blend=") + blend_name(g->blend_mode);
    if (g->isolate) out += " isolate";
    if (g->clip_path) out += " clip=" + std::to_string(g->clip_path->index);
    if (g->mask) out += " mask=" + std::to_string(g->mask->index);
    if (g->has_filters) out += " filters";
    *kids = g->children;
  } else if (const Path* p = std::get_if<Path>(&n)) {
    out += "path";
    id(out, p->id);
    if (!p->visible) out += " hidden";
    if (p->fill) {
      out += " fill=";
      paint(out, p->fill->paint, p->fill->opacity);
      if (p->fill->rule == FillRule::EvenOdd) out += " evenodd";
    }
    if (p->stroke) {
      const Stroke& s = *p->stroke;
      out += " stroke=";
      paint(out, s.paint, s.opacity);
      out += " width=", num(out, s.width);
      // Both tables follow the order of their enums.
      static constexpr const char* CAP[] = {"butt", "round", "square"};
      static constexpr const char* JOIN[] = {"miter", "miter-clip", "round", "bevel"};
      if (s.cap != LineCap::Butt) out += std::string(" cap=") + CAP[int(s.cap)];
      if (s.join != LineJoin::Miter) out += std::string(" join=") + JOIN[int(s.join)];
      if (s.miter_limit != 4) out += " miter=", num(out, s.miter_limit);
      if (s.dasharray) {
        out += " dash=[";
        for (size_t i = 0; i < s.dasharray->size(); ++i) {
          if (i) out += ' ';
          num(out, (*s.dasharray)[i]);
        }
        out += "]";
        // The offset shows only together with a dash array, as in `dash=[4 2]+1`.
        if (s.dashoffset != 0) out += '+', num(out, s.dashoffset);
      }
    }
    if (p->paint_order == PaintOrder::StrokeAndFill) out += " stroke-first";
    path_data(out, p->data);
  } else if (const Image* img = std::get_if<Image>(&n)) {
    static constexpr const char* KIND[] = {"png", "jpeg", "gif", "webp", "svg"};
    out += "image";
    id(out, img->id);
    out += std::string(" ") + KIND[int(img->kind)] + " view=[";
    num(out, img->view.x), out += ' ', num(out, img->view.y), out += ' ';
    num(out, img->view.width), out += ' ', num(out, img->view.height);
    // `data` may be null, as for an embedded SVG document, and then counts as 0 bytes.
    out += "] bytes=" + std::to_string(img->data ? img->data->size() : 0);
  } else if (const Text* t = std::get_if<Text>(&n)) {
    out += "text";
    id(out, t->id);
    for (const TextChunk& c : t->chunks) out += " chunk=\"" + c.text + "\"";
    // Index 0 is the default `NodeId` and is taken as no outline. Otherwise the outline group
    // becomes the text's one child, so its paths print beneath the text.
    if (t->outline.index != 0) *kids = {t->outline};
    (void)tree;
  }
}

}  // namespace

std::string dump(const Tree& tree) {
  std::string out = "svg ";
  num(out, tree.size.width);
  out += 'x';
  num(out, tree.size.height);
  out += '\n';
  struct Item {
    NodeId id;
    int depth;
  };
  // Visits a subtree depth first in document order. The explicit stack keeps deep nesting from
  // using up the call stack.
  auto walk = [&](NodeId root, int base_depth) {
    std::vector<Item> stack{{root, base_depth}};
    std::vector<NodeId> kids;
    while (!stack.empty()) {
      // Copied rather than referenced, because the pop and the pushes below would leave a
      // reference dangling.
      const Item it = stack.back();
      stack.pop_back();
      out.append(size_t(it.depth) * 2, ' ');
      kids.clear();
      node_line(out, tree, tree.node(it.id), &kids);
      out += '\n';
      // Reversed because the last item pushed is popped first: children A, B go on as B, A, so A
      // and its whole subtree print before B.
      for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.push_back({*k, it.depth + 1});
    }
  };
  // The root group gets no line of its own; its children start unindented. `group` throws if the
  // id names another kind of node.
  for (NodeId c : tree.group(tree.root).children) walk(c, 0);
  for (size_t i = 0; i < tree.clip_paths.size(); ++i) {
    const ClipPath& c = tree.clip_paths[i];
    out += "clip " + std::to_string(i);
    id(out, c.id);
    transform(out, "transform", c.transform);
    if (c.clip_path) out += " clip=" + std::to_string(c.clip_path->index);
    out += '\n';
    // Depth 1 indents the content by two spaces under its `clip` line; the clip's root group is
    // skipped like the drawing's.
    for (NodeId k : tree.group(c.root).children) walk(k, 1);
  }
  for (size_t i = 0; i < tree.masks.size(); ++i) {
    const Mask& m = tree.masks[i];
    out += "mask " + std::to_string(i);
    id(out, m.id);
    out += " rect=[";
    num(out, m.rect.x), out += ' ', num(out, m.rect.y), out += ' ';
    num(out, m.rect.width), out += ' ', num(out, m.rect.height);
    out += m.kind == MaskType::Alpha ? "] alpha" : "] luminance";
    if (m.mask) out += " mask=" + std::to_string(m.mask->index);
    out += '\n';
    for (NodeId k : tree.group(m.root).children) walk(k, 1);
  }
  return out;
}

}  // namespace pelm::svg
