/*
 * Holds a page with its layout and renders parts of it, on the CPU or through an engine. Creation
 * computes the layout once; prepare then turns a target into a Prepared, which both render roads
 * take. The CPU road draws the prepared document on a thread whose stack is sized to the nesting.
 * The engine road keeps its engine between calls, sending images once and a scene when it changes.
 */
#include "export/source/source.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/fnv1a.h"
#include "doc/delta/diff.h"
#include "doc/layout/compute.h"
#include "export/internal/numbers.h"
#include "export/source/contain.h"
#include "media/cache/read.h"
#include "media/cache/resolve.h"

namespace pelm::exporter {

namespace {

using soft::Renderer;

// None without a base folder or when it has no Styles directory. The error_code form of
// is_directory turns a file-system error into false instead of an exception.
std::optional<soft::Styles> load_styles(const std::optional<std::filesystem::path>& base) {
  if (!base) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path dir = *base / "Styles";
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return soft::Styles::load_dir(dir);
}

// Cosine and sine of r degrees; quarter turns exact, non-finite r counts as 0.
std::pair<double, double> cos_sin(double r) {
  if (!std::isfinite(r)) r = 0;
  r = std::fmod(r, 360.0);
  // fmod keeps the sign of r, so -90 becomes 270 here and reaches the exact case below.
  if (r < 0) r += 360.0;
  if (r == 0) return {1, 0};
  if (r == 90) return {0, 1};
  if (r == 180) return {-1, 0};
  if (r == 270) return {0, -1};
  const double t = r * std::numbers::pi / 180.0;
  return {std::cos(t), std::sin(t)};
}

// Product m · n, which applies n first and then m. An Affine6 {a, b, c, d, e, f} maps (x, y) to
// (a·x + c·y + e, b·x + d·y + f).
Affine6 multiply(const Affine6& m, const Affine6& n) {
  return {m[0] * n[0] + m[2] * n[1],        m[1] * n[0] + m[3] * n[1],
          m[0] * n[2] + m[2] * n[3],        m[1] * n[2] + m[3] * n[3],
          m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]};
}

// T(x + w/2, y + h/2) · R(r) · S(fx, fy) · T(−w/2, −h/2).
Affine6 local_transform(const doc::layout::Placement& p, const doc::Element& e) {
  const auto [c, s] = cos_sin(p.rotation);
  const double fx = e.flip && e.flip->first ? -1.0 : 1.0;
  const double fy = e.flip && e.flip->second ? -1.0 : 1.0;
  const double a = c * fx, b = s * fx, cc = -s * fy, d = c * fy;
  const double w = p.local.w, h = p.local.h;
  return {a,
          b,
          cc,
          d,
          p.local.x + w / 2 - (a * w / 2 + cc * h / 2),
          p.local.y + h / 2 - (b * w / 2 + d * h / 2)};
}

// Inverse of an affine matrix, none when its determinant is not finite or below 1e-12 in size.
std::optional<Affine6> invert(const Affine6& m) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
  return Affine6{a, b, c, d, -(a * m[4] + c * m[5]), -(b * m[4] + d * m[5])};
}

// The element id an anchor target names: an id itself, or the first element in page order with
// that handle ("#" stripped) or name, as the renderers resolve it.
std::optional<doc::Id> anchor_id(const doc::Document& page, const doc::Target& target) {
  if (const auto* t = target.get_if<doc::Target::Id>()) return t->id;
  std::string_view key;
  if (const auto* t = target.get_if<doc::Target::Handle>()) key = t->handle;
  if (const auto* t = target.get_if<doc::Target::Word>()) key = t->word;
  if (const auto* t = target.get_if<doc::Target::Name>()) key = t->name;
  const bool by_name = target.is<doc::Target::Name>();
  const bool handle_only = target.is<doc::Target::Handle>();
  std::string_view bare = key;
  while (!bare.empty() && bare.front() == '#') bare.remove_prefix(1);
  std::optional<doc::Id> by_handle, named;
  page.walk([&](const doc::Element& e) {
    if (!by_name && !by_handle && e.rare->handle) {
      std::string_view h = *e.rare->handle;
      while (!h.empty() && h.front() == '#') h.remove_prefix(1);
      if (h == bare) by_handle = e.id;
    }
    if (!handle_only && !named && e.name && *e.name == key) named = e.id;
  });
  // A handle match wins over a name match even when the named element comes earlier on the page;
  // this matters for a Word, which is tried as both.
  return by_handle ? by_handle : named;
}

}  // namespace

// Builds an empty group for each element outside the target's subtree that a connector inside it
// is anchored to, so an engine given the subtree alone still has their placements. Each group
// keeps its element's id and flip.
std::vector<doc::delta::Delta> anchor_proxies(const Source& source, const doc::Element& target) {
  // The subtree's ids and the anchor targets of its connector lines, by a work list.
  std::vector<doc::Id> inside, anchors;
  std::vector<const doc::Element*> todo{&target};
  while (!todo.empty()) {
    const doc::Element* e = todo.back();
    todo.pop_back();
    inside.push_back(e->id);
    if (const auto* line = e->kind.get_if<doc::ElementKind::Line>()) {
      if (const auto* c = line->spec->get_if<doc::LineSpec::Connector>()) {
        for (const doc::Endpoint* end : {&c->connector.from, &c->connector.to})
          if (const auto* a = end->get_if<doc::Endpoint::Anchor>())
            if (auto id = anchor_id(source.doc, a->target)) anchors.push_back(*id);
      }
    }
    for (const doc::Element& child : e->children) todo.push_back(&child);
  }
  // binary_search needs inside sorted. Anchors within the subtree are dropped because the scene
  // already carries them; sorting the rest brings duplicates together for unique.
  std::ranges::sort(inside);
  std::erase_if(anchors, [&](doc::Id id) { return std::ranges::binary_search(inside, id); });
  std::ranges::sort(anchors);
  anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());

  std::vector<doc::delta::Delta> out;
  const std::optional<Affine6> m = source.parent_world(target.id);
  const std::optional<Affine6> m_inv = m ? invert(*m) : std::nullopt;
  if (!m_inv) return out;
  for (doc::Id p : anchors) {
    const doc::Element* el = source.doc.find(p);
    if (!el) continue;
    const std::optional<Affine6> g = source.parent_world(p);
    if (!g) continue;
    doc::Element proxy(p, doc::ElementKind::Group{});
    proxy.flip = el->flip;
    // Starts at 1, leaving index 0 to the target, the one root of the scene these groups are added
    // to.
    const uint64_t index = std::min<uint64_t>(out.size() + 1, UINT32_MAX);
    // The matrix goes from the anchor's parent space to world by g, then to the target's parent
    // space by m_inv, where the lone target is drawn.
    out.emplace_back(doc::delta::Delta::Upsert{
        p, std::nullopt, static_cast<uint32_t>(index),
        doc::delta::ElementPayload::build(proxy, source.layout.get(p), multiply(*m_inv, *g))});
  }
  return out;
}

// Returns each distinct image source used by a fill, stroke, span or vector region, in order of
// first use. One that cannot be resolved or read yields no delta and no warning here.
std::vector<doc::delta::Delta> image_deltas(const doc::Document& page,
                                            const std::optional<std::filesystem::path>& base,
                                            const Confinement& confinement) {
  // Confinement has two levels: empty means no limit, a folder means that folder, and a set outer
  // value with an empty inner one means no folder at all.
  media::Confinement conf = media::NotConfined{};
  if (confinement)
    conf = *confinement ? media::Confinement{**confinement}
                        : media::Confinement{media::ConfinedNowhere{}};
  std::vector<std::string> seen;
  std::vector<doc::delta::Delta> out;
  auto visit_paint = [&](const doc::Paint& paint) {
    const auto* img = paint.get_if<doc::Paint::Image>();
    if (!img) return;
    const std::string& src = img->fill.src;
    if (std::find(seen.begin(), seen.end(), src) != seen.end()) return;
    seen.push_back(src);
    std::optional<std::string> path = media::resolve(base, conf, src);
    if (!path) return;
    // Regular files only, up to the decoder's size limit; anything else is skipped silently.
    auto bytes = media::read_image_file(*path, nullptr);
    if (!bytes) return;
    doc::delta::Delta::Image d;
    // The id hashes the source text as written in the paint, not the resolved path, so two
    // spellings of one file give two deltas.
    d.id = base::fnv1a64(src);
    d.bytes.assign(bytes->begin(), bytes->end());
    const auto& b = d.bytes;
    // The first four bytes decide the format, not the file extension; data that matches neither
    // test, or is shorter, goes out as Jpeg.
    d.format = b.size() >= 4 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47
                   ? doc::delta::ImageFormat::Png
               : b.size() >= 4 && b[0] == 'R' && b[1] == 'I' && b[2] == 'F' && b[3] == 'F'
                   ? doc::delta::ImageFormat::Webp
                   : doc::delta::ImageFormat::Jpeg;
    out.emplace_back(std::move(d));
  };
  page.walk([&](const doc::Element& e) {
    for (const doc::FillLayer& f : e.fills) visit_paint(f.paint);
    for (const doc::StrokeLayer& st : e.strokes) visit_paint(st.paint);
    for (const doc::Span& sp : e.spans)
      if (sp.paint) visit_paint(*sp.paint);
    if (const auto* v = e.kind.get_if<doc::ElementKind::Vector>())
      for (const auto& region : v->network->region_fills)
        for (const doc::FillLayer& f : region.second) visit_paint(f.paint);
  });
  return out;
}

std::pair<Renderer, std::vector<std::string>> soft_renderer(
    const std::optional<std::filesystem::path>& base, const Confinement& confinement,
    bool system_fonts) {
  Renderer r;
  if (system_fonts) r = std::move(r).with_fonts(text::fonts::Fonts::system());
  if (confinement) {
    r = std::move(r).with_confined_images(base, *confinement);
  } else if (base) {
    r = std::move(r).with_base_dir(*base);
  }
  std::vector<std::string> warnings;
  if (std::optional<soft::Styles> s = load_styles(base)) {
    warnings = s->warnings;
    r = std::move(r).with_styles(std::move(*s));
  }
  return {std::move(r), std::move(warnings)};
}

// Picks an id no element on the page has, for the frame prepare wraps around the page. With
// UINT64_MAX - 14 taken and the next lower id free, the result is UINT64_MAX - 15.
doc::Id fresh_id_of(const doc::Document& page) {
  std::vector<uint64_t> taken;
  page.walk([&](const doc::Element& e) { taken.push_back(e.id.value); });
  std::sort(taken.begin(), taken.end());
  uint64_t v = UINT64_MAX - 14;
  while (v > 0 && std::binary_search(taken.begin(), taken.end(), v)) --v;
  return doc::Id{v};
}

// Levels from the element down to its deepest descendant: 1 for a leaf, 0 for an unknown id. The
// explicit stack avoids recursion, so the depth can be measured before render_soft_premultiplied
// refuses it.
uint64_t subtree_depth(const doc::Document& page, doc::Id id) {
  const doc::Element* root = page.find(id);
  if (!root) return 0;
  uint64_t best = 0;
  std::vector<std::pair<const doc::Element*, uint64_t>> stack{{root, 1}};
  while (!stack.empty()) {
    auto [e, d] = stack.back();
    stack.pop_back();
    best = std::max(best, d);
    for (const doc::Element& c : e->children) stack.emplace_back(&c, d + 1);
  }
  return best;
}

// Entry a · 256 + c is colour c divided by alpha a, rounded to nearest: a = 128, c = 64 gives
// (16320 + 64) / 128 = 128. A colour above its alpha is capped at 255, and row 0 stays zero
// because the loop starts at 1, which avoids dividing by zero.
const std::array<uint8_t, 65536>& demultiply_table() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (uint32_t a = 1; a < 256; ++a)
      for (uint32_t c = 0; c < 256; ++c)
        t[a * 256 + c] = static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
    return t;
  }();
  return table;
}

// Converts premultiplied RGBA to straight alpha in place. Run it once per buffer: a second pass
// would brighten translucent pixels again.
void demultiply(std::span<uint8_t> px) {
  const std::array<uint8_t, 65536>& table = demultiply_table();
  uint8_t* p = px.data();
  const size_t n = px.size() / 4;
  for (size_t i = 0; i < n; ++i, p += 4) {
    const uint32_t a = p[3];
    if (a == 255) continue;
    const uint8_t* row = table.data() + size_t{a} * 256;
    const uint8_t r = row[p[0]], g = row[p[1]], b = row[p[2]];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
}

Source Source::create(doc::Document page, std::optional<std::filesystem::path> base) {
  return create_with_fonts(std::move(page), std::move(base), false);
}

Source Source::create_with_fonts(doc::Document page, std::optional<std::filesystem::path> base,
                                 bool system_fonts) {
  Source s;
  auto [r, w] = soft_renderer(base, std::nullopt, system_fonts);
  s.renderer = std::move(r);
  s.warnings = std::move(w);
  s.styles = load_styles(base);
  s.doc = std::move(page);
  s.base = std::move(base);
  s.system_fonts = system_fonts;
  // Subtrees nested past the layout's limits are left unplaced: say so in every export.
  auto [layout, layout_warnings] = doc::layout::full(s.doc.roots, s.renderer, false);
  s.layout = std::move(layout);
  for (const doc::layout::LayoutWarning& w : layout_warnings) s.warnings.push_back(w.message());
  s.fresh_id = fresh_id_of(s.doc);
  return s;
}

// Limits image reads to folder, or to no folder when it is empty. Call it before the first engine
// render, since an engine gets its images once.
Source Source::confine_images(std::optional<std::filesystem::path> folder) && {
  confinement = std::move(folder);
  return std::move(*this);
}

// Path from a root down to the element with this id, both included, or none when it is not found.
// The pointers refer into roots.
std::optional<std::vector<const doc::Element*>> Source::chain(
    const std::vector<doc::Element>& roots, doc::Id id) {
  // Depth-first in page order; each entry carries its depth so the path can be cut back.
  std::vector<std::pair<const doc::Element*, size_t>> stack;
  for (size_t i = roots.size(); i-- > 0;) stack.emplace_back(&roots[i], 0);
  std::vector<const doc::Element*> path;
  while (!stack.empty()) {
    auto [e, depth] = stack.back();
    stack.pop_back();
    // Cuts the path back to the ancestors of e: after R, A, C with C inside A, A's sibling B
    // arrives with depth 1, which leaves R before B is added.
    path.resize(depth);
    path.push_back(e);
    if (e->id == id) return path;
    for (size_t i = e->children.size(); i-- > 0;) stack.emplace_back(&e->children[i], depth + 1);
  }
  return std::nullopt;
}

// Matrix from the element's parent space to world: its ancestors' transforms, outermost first,
// without its own. A root gives the identity; an unknown id or an ancestor without a placement
// gives none.
std::optional<Affine6> Source::parent_world(doc::Id id) const {
  auto path = chain(doc.roots, id);
  if (!path) return std::nullopt;
  Affine6 m{1, 0, 0, 1, 0, 0};
  for (size_t i = 0; i + 1 < path->size(); ++i) {
    const doc::layout::Placement* p = layout.get((*path)[i]->id);
    if (!p) return std::nullopt;
    m = multiply(m, local_transform(*p, *(*path)[i]));
  }
  return m;
}

// World bounding box of each root as {min x, min y, max x, max y}, empty when the layout has no
// corners for it. Computed on the first call and kept, so it relies on doc and layout staying
// unchanged.
const std::vector<std::pair<doc::Id, std::optional<std::array<double, 4>>>>& Source::extents() {
  if (!extents_) {
    extents_.emplace();
    for (const doc::Element& e : doc.roots) {
      std::optional<std::array<double, 4>> box;
      if (std::optional<doc::layout::Corners> c = layout.world_corners(e.id)) {
        const std::array<double, 4> xs{(*c)[0], (*c)[2], (*c)[4], (*c)[6]};
        const std::array<double, 4> ys{(*c)[1], (*c)[3], (*c)[5], (*c)[7]};
        box = std::array<double, 4>{
            *std::min_element(xs.begin(), xs.end()), *std::min_element(ys.begin(), ys.end()),
            *std::max_element(xs.begin(), xs.end()), *std::max_element(ys.begin(), ys.end())};
      }
      extents_->emplace_back(e.id, box);
    }
  }
  return *extents_;
}

// Checks a target and describes what to draw. For an element the result points into this Source,
// which must outlive it and not be moved meanwhile; for a world rectangle it owns the page and
// layout built here.
std::expected<Prepared, ExportError> Source::prepare(const ExportTarget& target) {
  Prepared out;
  if (const auto* w = std::get_if<ExportTarget::World>(&target.v)) {
    // NaN compares false with <= 0, so the size tests alone would let it through.
    if (!std::isfinite(w->x) || !std::isfinite(w->y) || !std::isfinite(w->w) ||
        !std::isfinite(w->h) || w->w <= 0 || w->h <= 0) {
      return std::unexpected(ExportError::Invalid{"world rectangle " + number_text(w->x) + "," +
                                                  number_text(w->y) + " " + number_text(w->w) +
                                                  "x" + number_text(w->h) + " is empty"});
    }
    // The CPU road renders one element, so the roots are wrapped in a frame the size of the
    // rectangle.
    auto page = std::make_shared<doc::Document>();
    page->header = doc.header;
    doc::Element frame(fresh_id, doc::ElementKind::Frame{});
    frame.children = doc.roots;
    page->roots.push_back(std::move(frame));
    auto lay = std::make_shared<doc::layout::Layout>(layout.placements());
    for (const doc::Element& e : doc.roots) {
      auto it = lay->placed.find(e.id);
      if (it == lay->placed.end()) continue;
      // Children are placed relative to their parent: with the rectangle at (100, 50), a root at
      // (130, 70) becomes (30, 20), and the frame's own placement brings it back to (130, 70).
      it->second.local.x -= w->x;
      it->second.local.y -= w->y;
    }
    const doc::layout::Rect box{w->x, w->y, w->w, w->h};
    lay->placed.insert_or_assign(fresh_id, doc::layout::Placement{box, box, 0});
    // An empty Scene stands for the whole page, so the engine can keep it for further rectangles.
    out.scene = Scene{};
    out.doc = page.get();
    out.layout = lay.get();
    out.owned_doc = std::move(page);
    out.owned_layout = std::move(lay);
    out.target = fresh_id;
    out.rect = {w->x, w->y, w->w, w->h};
    return out;
  }
  const doc::Id id = std::get<ExportTarget::Element>(target.v).id;
  auto path = chain(doc.roots, id);
  if (!path) return std::unexpected(ExportError::NoElement{id});
  const doc::layout::Placement* p = layout.get(id);
  if (!p)
    return std::unexpected(ExportError::Render{"element " + id.to_string() + " has no layout"});
  // A nested element needs a scene holding it alone, without its surroundings. A root can use the
  // whole-page scene unless another root's box overlaps it and could show in the picture.
  if (path->size() > 1) {
    out.scene = Scene{id};
  } else {
    const doc::layout::Rect& a = p->world;
    bool overlapped = false;
    for (const auto& [other, box] : extents()) {
      if (other == id || !box) continue;
      const auto& b = *box;
      // Strict comparisons, so boxes that merely touch do not count: a box ending at x = 100 does
      // not overlap one starting there.
      if (b[0] < a.x + a.w && b[2] > a.x && b[1] < a.y + a.h && b[3] > a.y) overlapped = true;
    }
    out.scene = overlapped ? Scene{id} : Scene{};
  }
  out.doc = &doc;
  out.layout = &layout;
  out.target = id;
  // In the parent's space, matching the scene render_engine_inner builds, where the element
  // becomes a root.
  out.rect = {p->local.x, p->local.y, p->local.w, p->local.h};
  return out;
}

std::expected<RenderResult, ExportError> Source::render_soft(const Prepared& prepared,
                                                             double scale) {
  auto result = render_soft_premultiplied(prepared, scale);
  if (result) demultiply(result->image.data);
  return result;
}

std::expected<RenderResult, ExportError> Source::render_soft_premultiplied(
    const Prepared& prepared, double scale) {
  const uint64_t depth = subtree_depth(*prepared.doc, prepared.target);
  if (depth > MAX_SOFT_DEPTH) {
    return std::unexpected(ExportError::Render{"element " + prepared.target.to_string() +
                                               " nests " + std::to_string(depth) +
                                               " levels deep, more than the soft renderer draws"});
  }
  // The stack grows with the nesting: 32 MiB plus 16 KiB per level, so 64 levels get 33 MiB.
  const size_t stack = (size_t{32} << 20) + static_cast<size_t>(depth) * (size_t{16} << 10);
  using Out = std::pair<std::expected<raster::Pixmap, soft::RenderError>, std::vector<std::string>>;
  auto thread = on_thread("render-soft", stack, [&]() -> Out {
    // A new renderer for each render takes the confinement now set; the member renderer was built
    // at creation without one.
    Renderer r = soft_renderer(base, confinement, system_fonts).first;
    auto px = r.render(*prepared.doc, *prepared.layout, prepared.target, scale);
    return Out{std::move(px), r.take_warnings()};
  });
  // There are two layers of failure: here the thread did not start or its function threw, while
  // below the renderer returned its own error.
  if (!thread) return std::unexpected(thread.error());
  auto& [px, thread_warnings] = *thread;
  if (!px) return std::unexpected(ExportError::Render{soft::message(px.error())});
  RenderResult result;
  // Copied, not moved, so later renders repeat the creation warnings.
  result.warnings = warnings;
  for (std::string& w : renderer.take_warnings()) result.warnings.push_back(std::move(w));
  for (std::string& w : thread_warnings) result.warnings.push_back(std::move(w));
  result.image.width = static_cast<uint32_t>(px->width());
  result.image.height = static_cast<uint32_t>(px->height());
  result.image.data = std::move(*px).take_bytes();
  return result;
}

// Draws through the engine kept in engine_, started on first use. A failed start leaves engine_
// empty, so the next call tries again.
std::expected<RenderResult, ExportError> Source::render_engine_inner(const Prepared& prepared,
                                                                     double scale) {
  if (!engine_) {
    auto made = engine_factory(system_fonts);
    if (!made) return std::unexpected(ExportError::Render{made.error()});
    engine_.emplace(EngineCell{std::move(*made), std::nullopt, false});
  }
  if (!engine_->images_sent) {
    // Images of the whole page are sent whatever the target, so a later change of scene needs no
    // new ones.
    engine_->engine->apply(image_deltas(doc, base, confinement));
    engine_->images_sent = true;
  }
  // The scene is sent only when it differs from the one the engine holds.
  if (engine_->scene != prepared.scene) {
    if (!prepared.scene.alone) {
      engine_->engine->apply(doc::delta::full_scene(doc, layout));
    } else {
      const doc::Element* e = doc.find(*prepared.scene.alone);
      if (!e) return std::unexpected(ExportError::NoElement{*prepared.scene.alone});
      doc::Document page;
      page.header = doc.header;
      page.roots.push_back(*e);
      auto deltas = doc::delta::full_scene(page, layout);
      for (doc::delta::Delta& d : anchor_proxies(*this, *e)) deltas.push_back(std::move(d));
      engine_->engine->apply(std::move(deltas));
    }
    // Set after the apply, so a scene that did not go out is not taken for the one the engine
    // holds.
    engine_->scene = prepared.scene;
  }
  auto img = engine_->engine->render_image(
      OffscreenRequest{prepared.rect.x, prepared.rect.y, prepared.rect.w, prepared.rect.h, scale});
  if (!img) return std::unexpected(ExportError::Render{img.error()});
  RenderResult result{std::move(*img), warnings};
  for (std::string& e : engine_->engine->take_errors()) result.warnings.push_back(std::move(e));
  return result;
}

std::expected<RenderResult, ExportError> Source::render_engine(const Prepared& prepared,
                                                               double scale) {
  // Tells an exception from a returned error, as contain gives both back as an ExportError. An
  // engine that threw is dropped with its record of scene and images; after a returned error it is
  // kept for the next call.
  bool panicked = true;
  auto r = contain("the engine", [&]() -> std::expected<RenderResult, ExportError> {
    auto inner = render_engine_inner(prepared, scale);
    panicked = false;
    return inner;
  });
  if (panicked) engine_.reset();  // the next engine render starts a new engine
  return r;
}

}  // namespace pelm::exporter
