/*
 * Renders one element of a page to a pixmap, in one pass or in horizontal bands when memory is
 * short. render checks the scale, has active_only collect warnings and copy the page without
 * switched-off parts, then finds the target and its placement. It multiplies the per-pixel
 * estimate of peak_bytes by the output size and compares that with the budget to choose between
 * the two ways. The tree walks here keep their own stacks, so deep nesting costs heap and not call
 * stack.
 */
#include "render_soft/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render_soft/paint/coverage.h"
#include "render_soft/render/bounds.h"
#include "render_soft/render/geometry.h"

namespace pelm::soft {

namespace {

using K = doc::ElementKind;
constexpr double MAX_OUTPUT_PIXELS = 268435456.0;
constexpr int64_t MAX_BAND_PIXELS = int64_t{1} << 26;

uint64_t sat_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t sat_mul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// The chain from a top-level element down to the element with `id`, in page order; empty when
// the page has none.
std::vector<const doc::Element*> ancestor_chain(const doc::Document& page, doc::Id id) {
  struct Frame {
    const std::vector<doc::Element>* list;
    size_t next;
  };
  std::vector<Frame> stack{{&page.roots, 0}};
  std::vector<const doc::Element*> chain;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.list->size()) {
      stack.pop_back();
      if (!chain.empty()) chain.pop_back();
      continue;
    }
    // Taken before the push below, which may move the stack and leave f dangling; el refers to the
    // page's own list and stays valid.
    const doc::Element& el = (*f.list)[f.next++];
    chain.push_back(&el);
    if (el.id == id) return chain;
    stack.push_back({&el.children, 0});
  }
  return {};
}

bool is_row(const doc::Element& el) { return el.rare->override_target || el.kind.is<K::Directive>(); }

bool layer_blend(const doc::Element& el) {
  for (const auto& f : el.fills) if (f.blend) return true;
  for (const auto& s : el.strokes) if (s.blend) return true;
  return false;
}

// Must look at the same things strip removes: active_only copies the page only if some element
// passes this test, so a kind added to strip alone would stay in an uncopied page.
bool has_off(const doc::Element& el) {
  for (const auto& f : el.fills) if (f.off) return true;
  for (const auto& s : el.strokes) if (s.off) return true;
  for (const auto& e : el.effects) {
    const doc::EffectParams* p = nullptr;
    if (const auto* s = e.get_if<doc::Effect::Shadow>()) p = &s->params;
    if (const auto* g = e.get_if<doc::Effect::OuterGlow>()) p = &g->params;
    if (const auto* b = e.get_if<doc::Effect::LayerBlur>()) p = &b->params;
    if (p && p->off) return true;
  }
  return std::ranges::any_of(el.children, is_row);
}

void note(Warnings& w, const doc::Element& el) {
  if (el.rare->skew) w.insert("skew(...) not rendered yet: ignored");
  if (el.rare->path) w.insert("path:d(...) contours not rendered yet: ignored");
  if (layer_blend(el)) w.insert("per-layer blend(...) on fills / strokes not rendered yet: drawn as normal");
  if (el.rare->override_target) w.insert("instance override rows are not resolved: skipped");
  if (el.kind.is<K::Instance>()) w.insert("inst(...) masters are not resolved: drawn as a frame of its rows");
  if (el.kind.is<K::Clone>()) w.insert("clone(...) sources are not resolved: drawn as a frame");
  if (const auto* t = el.kind.get_if<K::Text>()) {
    const auto& s = *t->style;
    if (s.paragraph_spacing || s.paragraph_indent || s.list || s.list_spacing || s.features)
      w.insert("text ps/pi/li/lsp/feat not rendered yet: ignored");
  }
  for (const auto& e : el.effects) {
    const auto* b = e.get_if<doc::Effect::LayerBlur>();
    if (b && (b->params.opacity || b->params.blend))
      w.insert("eblur(...) o()/blend() not rendered yet: plain blur drawn");
  }
}

void strip(doc::Element& el) {
  erase_if(el.fills, [](const doc::FillLayer& f) { return f.off; });
  erase_if(el.strokes, [](const doc::StrokeLayer& s) { return s.off; });
  if (!el.effects.empty()) erase_if(el.effects, [](const doc::Effect& e) {
    if (const auto* s = e.get_if<doc::Effect::Shadow>()) return s->params.off;
    if (const auto* g = e.get_if<doc::Effect::OuterGlow>()) return g->params.off;
    if (const auto* b = e.get_if<doc::Effect::LayerBlur>()) return b->params.off;
    return false;
  });
  std::erase_if(el.children, is_row);
}

template <class List, class F>
void each_element(List& roots, F&& visit) {
  std::vector<std::remove_reference_t<decltype(roots[0])>*> stack;
  for (size_t i = roots.size(); i-- > 0;) stack.push_back(&roots[i]);
  while (!stack.empty()) {
    auto* el = stack.back();
    stack.pop_back();
    // Visited before its children are read, so a visitor may remove some of them, as strip does.
    // Lists go on the stack backwards, which makes the visits run in page order, parent first.
    visit(*el);
    for (size_t i = el->children.size(); i-- > 0;) stack.push_back(&el->children[i]);
  }
}

}  // namespace

std::optional<doc::Id> Cx::target(const std::string& key) {
  // The index is built on the first lookup and then kept, so later changes to the page are not
  // seen.
  if (!targets) {
    targets.emplace();
    each_element(doc->roots, [&](const doc::Element& el) {
      if (el.rare->handle) {
        std::string_view h = *el.rare->handle;
        while (!h.empty() && h.front() == '#') h.remove_prefix(1);
        // Handles are stored with exactly one '#', so btn, #btn and ##btn all become #btn.
        // try_emplace keeps the first entry, which gives a repeated handle or name to the earliest
        // element in page order.
        targets->try_emplace("#" + std::string(h), el.id);
      }
      if (el.name) targets->try_emplace(std::string(*el.name), el.id);
    });
  }
  auto it = targets->find(key);
  if (it == targets->end()) return std::nullopt;
  return it->second;
}

std::optional<doc::Document> Renderer::active_only(const doc::Document& page) {
  bool copy = false;
  each_element(page.roots, [&](const doc::Element& el) {
    note(warnings, el);
    copy = copy || has_off(el);
  });
  if (!copy) return std::nullopt;
  doc::Document out = page;
  std::erase_if(out.roots, is_row);
  each_element(out.roots, [](doc::Element& el) { strip(el); });
  return out;
}

// Folds the tree from the leaves up: an element costs its own layers plus the larger of its own
// painting and its costliest child, so children count by their maximum and not their sum. An
// unclipped group at opacity 0.5 with two plainly filled children has own 4 and each child 2, so
// the result is 4 + max(2, 2) = 6 bytes a pixel.
uint64_t Renderer::peak_bytes(const doc::layout::Layout& layout, const doc::Element& root, bool axis) const {
  struct Frame {
    const doc::Element* el;
    bool axis;
    uint64_t own;
    uint64_t floor;
    uint64_t best;
    size_t next;
  };
  auto open = [&layout](const doc::Element& el, bool ax) {
    uint64_t extra = 0;
    if (el.kind.is<K::Text>()) for (const auto& s : el.spans) extra += s.paint ? 1 : 0;
    if (const auto* v = el.kind.get_if<K::Vector>()) extra += v->network->region_fills.size();
    // Opacity or isolation needs a layer only when more than one thing is painted; a lone fill can
    // take the alpha itself. Spans with their own paint and filled vector regions count too.
    const bool multi = !el.children.empty() || el.fills.size() + el.strokes.size() + extra > 1;
    const bool faded = el.opacity && !(el.opacity->value >= 1) && multi;
    const bool blended = el.blend && *el.blend != doc::BlendMode::Normal;
    const bool layered = !el.effects.empty() || blended || (el.flags.isolate && multi);
    const bool blur = std::ranges::any_of(el.effects, [](const doc::Effect& e) {
      return e.is<doc::Effect::ElementBlur>() || e.is<doc::Effect::LayerBlur>();
    });
    uint64_t own = faded ? 4 : 0;
    if (layered) own += blur ? 28 : (blended || faded) ? 8 : 4;
    const auto* p = layout.get(el.id);
    // Whole turns such as 360 or -720 leave a remainder of 0 and so count as unrotated, as does a
    // non-finite angle. Any other turn, or a flip, ends the upright state for the whole subtree.
    double rot = p && std::isfinite(p->rotation) ? std::fmod(p->rotation, 360.0) : 0.0;
    const bool flipped = el.flip && (el.flip->first || el.flip->second);
    const bool ax2 = ax && rot == 0 && !flipped;
    if (el.flags.clip && !(!el.radius && ax2 && !el.kind.is<K::Circle>())) own += 1;
    if (el.kind.is<K::Mask>()) own += 9;
    if (el.kind.is<K::Boolean>()) own += 2;
    const bool heavy = std::ranges::any_of(el.fills, [](const doc::FillLayer& f) {
      return f.paint.is<doc::Paint::BackgroundBlur>() || f.paint.is<doc::Paint::InnerShadow>() ||
             f.paint.is<doc::Paint::InnerGlow>();
    });
    return Frame{&el, ax2, own, heavy ? 24u : 2u, 0, 0};
  };
  if (root.flags.hidden) return 0;
  std::vector<Frame> stack{open(root, axis)};
  uint64_t result = 0;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.el->children.size()) {
      const doc::Element& c = f.el->children[f.next++];
      if (!c.flags.hidden) stack.push_back(open(c, f.axis));
      continue;
    }
    const uint64_t v = sat_add(f.own, std::max(f.floor, f.best));
    stack.pop_back();
    if (stack.empty()) result = v;
    else stack.back().best = std::max(stack.back().best, v);
  }
  return result;
}

std::expected<raster::Pixmap, RenderError> Renderer::render(const doc::Document& page,
                                                            const doc::layout::Layout& layout, doc::Id id,
                                                            double scale) {
  if (!std::isfinite(scale) || !(scale > 0)) return std::unexpected(RenderError::BadScale{scale});
  std::optional<doc::Document> filtered = active_only(page);
  // The chain, the target and the contexts below all point into doc, so filtered has to live until
  // drawing ends. The layout is looked up by id and serves the copy as well.
  const doc::Document& doc = filtered ? *filtered : page;
  std::vector<const doc::Element*> chain = ancestor_chain(doc, id);
  if (chain.empty()) return std::unexpected(RenderError::NoElement{id});
  const doc::Element& target = *chain.back();
  const doc::layout::Placement* p = layout.get(id);
  if (!p) return std::unexpected(RenderError::NoLayout{id});
  // Sides round up, so a box 0.4 wide at scale 1 gives one pixel. The test below is negated so
  // that NaN ends as Empty too.
  const double width = std::ceil(p->world.w * scale), height = std::ceil(p->world.h * scale);
  if (!(width >= 1) || !(height >= 1)) return std::unexpected(RenderError::Empty{id, width, height});
  if (width * height > MAX_OUTPUT_PIXELS) return std::unexpected(RenderError::TooLarge{id, width, height});
  // The scope of the target: the default one with every ancestor's binding entered in turn.
  Tokens tokens{styles ? &*styles : nullptr, {}};
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    if (chain[i]->rare->ds) tokens.scope = tokens.scope.enter(*chain[i]->rare->ds);
  }
  // Cancels the target's offset in its parent, so that it lands at the output's corner: at local
  // (3, 4) and scale 2 the shift is (-6, -8). Ancestors' offsets and rotations take no part.
  const Affine base{scale, 0, 0, scale, -p->local.x * scale, -p->local.y * scale};
  Cx cx{&doc, &layout};
  cx.fonts = &fonts();
  cx.styles = styles ? &*styles : nullptr;
  // Nested layers can outgrow what the estimate below foresees (each blur or shadow widens the
  // layers inside it), so the planes alive at once are held to the budget as well. A budget
  // lowered to force narrow bands still leaves room for the layers of a small page.
  cx.live_limit = std::max(budget, MIN_LIVE_BYTES);
  last_peak = 0;
  const auto w32 = static_cast<int32_t>(width), h32 = static_cast<int32_t>(height);
  std::optional<raster::Pixmap> out = raster::Pixmap::create(w32, h32);
  if (!out) return std::unexpected(RenderError::TooLarge{id, width, height});
  // The estimate for one output row; the added 8 and a width of at least 1 keep it above zero, so
  // the division for the bands is defined.
  const uint64_t row = sat_mul(sat_add(peak_bytes(layout, target, true), 8), static_cast<uint64_t>(w32));
  if (sat_mul(row, static_cast<uint64_t>(h32)) <= budget) {
    Surface whole{std::move(*out), 0, 0};
    draw_element(cx, whole, target, base, nullptr, &tokens);
    last_peak = cx.live_peak;
    return std::move(whole.pixmap);
  }
  // Bands start on the coverage grid (rows and overlap are whole stripes), so every band
  // rasterises each shape in the same stripes as a single pass and the seams are invisible.
  int64_t rows = std::clamp<int64_t>(static_cast<int64_t>(std::min<uint64_t>(budget / row, INT32_MAX)), 16,
                                     std::max<int64_t>(h32, 16));
  // A budget of 1 makes the quotient 0, which the clamp lifts to 16 rows. The count is then cut
  // down to whole stripes but not below one, so the loop over y0 moves forward.
  rows = std::max<int64_t>(rows / STRIPE_ROWS * STRIPE_ROWS, STRIPE_ROWS);
  // The extra rows around a band are drawn and then thrown away; they give backdrop effects the
  // pixels they read past the band's edge. A reach of 17 at scale 2 is 34 rows, rounded up to
  // whole stripes.
  const double reach = backdrop_reach(target) * scale;
  int32_t overlap = reach > 0 ? static_cast<int32_t>(std::min(std::ceil(reach), 1024.0)) : 0;
  overlap = (overlap + STRIPE_ROWS - 1) / STRIPE_ROWS * STRIPE_ROWS;
  for (int64_t y0 = 0; y0 < h32; y0 += rows) {
    const int64_t y1 = std::min<int64_t>(h32, y0 + rows);
    const raster::IntRect band{0, static_cast<int32_t>(std::max<int64_t>(y0 - overlap, 0)), w32,
                               static_cast<int32_t>(std::min<int64_t>(h32, y1 + overlap))};
    // A wide, low output can pass the total limit and still fail here: 100,000,000 x 2 is under
    // 2^28, but a single row already exceeds 2^26.
    if (band.is_empty() || band.width() * band.height() > MAX_BAND_PIXELS)
      return std::unexpected(RenderError::TooLarge{id, width, height});
    std::optional<Surface> s = Surface::create(band);
    if (!s) return std::unexpected(RenderError::TooLarge{id, width, height});
    Cx band_cx{&doc, &layout};
    band_cx.fonts = cx.fonts;
    band_cx.styles = cx.styles;
    band_cx.live_limit = cx.live_limit;
    draw_element(band_cx, *s, target, base, nullptr, &tokens);
    last_peak = std::max(last_peak, band_cx.live_peak);
    for (int64_t y = y0; y < y1; ++y) {
      auto src = s->pixmap.row(static_cast<int32_t>(y - band.y0));
      std::memcpy(out->row(static_cast<int32_t>(y)).data(), src.data(), src.size());
    }
  }
  return std::move(*out);
}

std::vector<doc::Id> top_level_frames(const doc::Document& page) {
  std::vector<doc::Id> out;
  for (const auto& el : page.roots) {
    if (el.kind.is<K::Frame>() || el.kind.is<K::AutoLayout>()) out.push_back(el.id);
  }
  return out;
}

}  // namespace pelm::soft
