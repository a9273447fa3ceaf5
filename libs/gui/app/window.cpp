#include "gui/app/window.h"

#include <algorithm>
#include <cassert>

#include "base/log.h"
#include "gui/app/app.h"
#include "gui/app/element_context.h"
#include "gui/internal/numbers.h"
#include "gui/overlay/prompt_sheet.h"

namespace pelm::gui {

namespace {

constexpr float BIG = internal::MAX_COORD;
const Bounds NO_CLIP{-BIG, -BIG, 2 * BIG, 2 * BIG};

bool has_hitbox(const Element& e) {
  return e.element_id() || !e.listeners().empty() || e.hover_style() || !e.group_name().empty() ||
         e.style().cursor.has_value() || e.blocks_mouse() || e.tooltip_builder();
}

// Points one wheel line scrolls.
constexpr float LINE_HEIGHT = 20;

void merge_text_style(ResolvedTextStyle& r, const TextStyle& t) {
  if (t.family) r.family = *t.family;
  if (t.size) r.size = internal::nonneg(*t.size);
  if (t.weight) r.weight = std::clamp<uint16_t>(*t.weight, 1, 1000);
  if (t.line_height) r.line_height = internal::nonneg(*t.line_height);
  if (t.color) r.color = *t.color;
}

bool sets_text(const TextStyle& t) {
  return t.family || t.size || t.weight || t.line_height || t.color;
}

// Open brackets of a node in the paint pass.
constexpr uint8_t OPEN_CLIP = 1;
constexpr uint8_t OPEN_OPACITY = 2;

}  // namespace

Window::Window(App& app, std::unique_ptr<PlatformWindow> platform, std::shared_ptr<ViewHandle> root)
    : app_(app),
      platform_(std::move(platform)),
      root_(std::move(root)),
      layout_(app.texts()),
      executor_(app.clock()) {
  size_ = platform_->content_size();
  scale_ = platform_->scale_factor();
  platform_->set_event_sink(this);
}

Window::~Window() {
  shut();
}

void Window::shut() {
  if (shut_) return;
  shut_ = true;
  // Waiting prompts learn that they will not be answered; then nothing of this window runs.
  prompts_.dismiss_all();
  tooltip_timer_.cancel();
  executor_.close();
  if (platform_) platform_->set_event_sink(nullptr);
}

void Window::set_title(std::string_view title) {
  if (title == title_) return;
  title_ = std::string(title);
  platform_->set_title(title_);
}

std::shared_ptr<const Element> Window::tree_for(const ViewContent& vc) {
  uint64_t id = vc.view->entity_id();
  next_views_[id] = true;
  CachedTree& entry = view_cache_[id];
  bool stale = !entry.tree || !vc.cached || app_.last_notified(id) > entry.rendered_at ||
               std::find(stale_views_.begin(), stale_views_.end(), id) != stale_views_.end();
  // What a view registers while it renders (handlers, listeners, focus handles) is kept with its
  // tree and registered again in frames that reuse the tree.
  if (stale) {
    entry.rendered_at = app_.notify_counter();
    focus_.begin_view(id);
    key_router_.begin_view(id);
    pointer_router_.begin_view(id);
    actions_.begin_view(id);
    entry.tree = std::make_shared<const Element>(vc.view->render(*this));
    focus_.end_view();
    key_router_.end_view();
    pointer_router_.end_view();
    actions_.end_view();
  } else {
    focus_.replay_view(id);
    key_router_.replay_view(id);
    pointer_router_.replay_view(id);
    actions_.replay_view(id);
  }
  next_.trees.push_back(entry.tree);
  return entry.tree;
}

uint32_t Window::add_node(const Element* el, uint32_t parent, uint64_t view) {
  Frame& f = next_;
  uint32_t index = static_cast<uint32_t>(f.nodes.size());
  Node& n = f.nodes.emplace_back();
  n.element = el;
  n.parent = parent;
  n.view = view;
  n.end = index + 1;
  const Node* p = parent == NO_NODE ? nullptr : &f.nodes[parent];
  n.scope = p ? p->scope : ROOT_PATH_KEY;
  n.text_style = p ? p->text_style : 0;

  if (const auto& id = el->element_id()) {
    n.key = child_key(n.scope, *id);
    n.scope = n.key;
    StateStore::Touched t = state_.touch(n.key, frame_number_);
    if (t.duplicate) {
      // Two elements with one id path in one frame: a bug in the view. Debug builds stop here;
      // otherwise the second gets a fresh state and the frame logs one warning.
      assert(!"two elements share an id path in one frame");
      if (!warned_this_frame_) {
        warned_this_frame_ = true;
        ++duplicate_frames_;
        base::log_warning("gui: two elements share the id path of \"" + id->text() +
                          "\"; the second gets a state of its own");
      }
    }
    n.state = t.state;
    // A tracked handle holds the position: the application may have set it between frames.
    if (const auto& h = el->scroll_handle()) t.state->scroll = h->scroll();
  }

  // Hover and group-hover styles, from what the pointer was over after the last frame.
  const Style* style = &el->style();
  if (el->hover_style() && n.state && n.state->hovered) {
    Style& s = f.refined_styles.emplace_back(*style);
    el->hover_style()(s);
    style = &s;
  }
  if (el->group_hover_style()) {
    for (uint32_t a = parent; a != NO_NODE; a = f.nodes[a].parent) {
      const Node& an = f.nodes[a];
      if (an.element->group_name() != el->group_hover_name()) continue;
      if (an.state && an.state->hovered) {
        Style& s = f.refined_styles.emplace_back(*style);
        el->group_hover_style()(s);
        style = &s;
      }
      break;
    }
  }
  if (const auto* c = std::get_if<CustomContent>(&el->content()); c && c->element) {
    Node& nn = f.nodes[index];
    nn.custom = c->element;
    nn.style = style;
    ElementContext cx(app_, *this, f, next_list_, index, NO_CLIP);
    style = &f.refined_styles.emplace_back(c->element->request_layout(cx));
  }
  Node& nn = f.nodes[index];
  nn.style = style;
  if (sets_text(style->text)) {
    ResolvedTextStyle r = f.text_styles[nn.text_style];
    merge_text_style(r, style->text);
    f.text_styles.push_back(std::move(r));
    f.nodes[index].text_style = static_cast<uint32_t>(f.text_styles.size() - 1);
  }
  return index;
}

void Window::flatten() {
  Frame& f = next_;
  f.clear();
  f.text_styles.emplace_back();
  next_views_.clear();
  warned_this_frame_ = false;

  std::shared_ptr<const Element> root = tree_for(ViewContent{root_, true});
  work_.clear();
  work_.push_back({root.get(), NO_NODE, root_->entity_id()});
  flatten_work();
  stale_views_.clear();
  add_prompt_sheet();
  add_tooltip();
  // Subtree ends, children before parents.
  for (size_t r = f.nodes.size(); r-- > 1;) {
    Node& n = f.nodes[r];
    Node& p = f.nodes[n.parent];
    p.end = std::max(p.end, n.end);
  }
}

void Window::flatten_work() {
  while (!work_.empty()) {
    Work w = work_.back();
    work_.pop_back();
    uint32_t index = add_node(w.element, w.parent, w.view);
    const Element& el = *w.element;
    if (const auto* vc = std::get_if<ViewContent>(&el.content())) {
      if (vc->view) {
        std::shared_ptr<const Element> tree = tree_for(*vc);
        work_.push_back({tree.get(), index, vc->view->entity_id()});
      }
      continue;
    }
    if (!std::holds_alternative<std::monostate>(el.content())) continue;
    const auto& kids = el.child_list();
    for (size_t k = kids.size(); k-- > 0;) work_.push_back({&kids[k], index, w.view});
  }
}

// The tooltip that shows now is built from its element's builder and flattened as the root's
// last child: out of the flow, painted above everything, placed after layout.
void Window::add_tooltip() {
  Frame& f = next_;
  std::optional<uint64_t> key = tooltips_.visible(executor_.now_ms());
  if (!key || f.nodes.empty()) return;
  uint32_t target = NO_NODE;
  for (uint32_t i = 0; i < f.nodes.size(); ++i) {
    if (f.nodes[i].key == *key && f.nodes[i].element->tooltip_builder()) {
      target = i;
      break;
    }
  }
  if (target == NO_NODE) return;
  Element wrapper = div();
  wrapper.absolute().deferred(INT32_MAX).child(f.nodes[target].element->tooltip_builder()());
  f.tooltip_target = target;
  f.tooltip_root = static_cast<uint32_t>(f.nodes.size());
  add_floating(std::move(wrapper));
}

// The sheet of the waiting prompt, as the root's last child; presses answer that prompt only.
void Window::add_prompt_sheet() {
  const Prompt* p = prompts_.current();
  if (!p || next_.nodes.empty()) return;
  uint64_t serial = prompts_.current_serial();
  next_.sheet_root = static_cast<uint32_t>(next_.nodes.size());
  add_floating(prompt_sheet(*p, size_, [this, serial](size_t pressed) {
    if (prompts_.press(serial, pressed)) dirty_ = true;
  }));
}

// Flattens an element the window adds of its own as the last child of the root.
void Window::add_floating(Element element) {
  auto tree = std::make_shared<const Element>(std::move(element));
  next_.trees.push_back(tree);
  work_.push_back({tree.get(), 0, 0});
  flatten_work();
}

bool Window::draw() {
  if (!dirty_ || drawing_ || dispatching_ > 0 || shut_) return false;
  drawing_ = true;
  dirty_ = false;
  ++frame_number_;

  // Listeners, handlers and focus handles of this frame replace the last frame's once it is
  // painted; until then events see the last frame's.
  focus_.begin_frame();
  key_router_.begin_frame();
  pointer_router_.begin_frame();
  actions_.begin_frame();
  flatten();
  layout_.layout(next_, size_);
  place_floating();
  paint_frame();
  focus_.end_frame();
  key_router_.end_frame();
  pointer_router_.end_frame();
  actions_.end_frame();
  state_.end_frame(frame_number_);
  app_.texts().end_frame();

  std::swap(frame_, next_);
  std::swap(list_, next_list_);
  std::swap(views_, next_views_);
  // Trees of views this frame no longer shows are let go.
  std::erase_if(view_cache_, [this](const auto& kv) { return !views_.contains(kv.first); });
  drawing_ = false;

  // What the pointer is over may have changed with the new layout.
  update_hover();
  update_cursor();
  platform_->present(list_);
  deferred_.frame_presented();
  return true;
}

// Anchored elements and the tooltip move, with their subtrees, to their place in the window.
void Window::place_floating() {
  Frame& f = next_;
  for (uint32_t i = 0; i < f.nodes.size(); ++i) {
    const Node& n = f.nodes[i];
    std::optional<Point> origin;
    if (i == f.sheet_root) {
      origin = Point{0, 0};
    } else if (i == f.tooltip_root) {
      origin = tooltip_origin(f.nodes[f.tooltip_target].box, {n.box.w, n.box.h}, size_);
    } else if (const auto& a = n.element->anchor()) {
      origin = anchored_origin(a->at, a->corner, {n.box.w, n.box.h}, size_);
    } else if (n.element->snaps_to_window()) {
      origin = anchored_origin({n.box.x, n.box.y}, Corner::TopLeft, {n.box.w, n.box.h}, size_);
    }
    if (!origin) continue;
    float dx = origin->x - n.box.x, dy = origin->y - n.box.y;
    for (uint32_t k = i; k < n.end; ++k) f.nodes[k].box = f.nodes[k].box.offset(dx, dy);
  }
}

void Window::paint_frame() {
  Frame& f = next_;
  next_list_.clear();
  if (!f.nodes.empty()) paint_subtree(0, NO_CLIP);
  // Deferred subtrees, by priority; ones deferred inside them follow in a later round.
  while (deferred_.size() > 0) deferred_.paint_all();
  for (const Node& n : f.nodes) {
    if (n.key) f.bounds_by_key[n.key] = n.box;
    if (n.state && n.element->scroll_handle()) {
      const ElementState& st = *n.state;
      n.element->scroll_handle()->set_layout(st.scroll, {st.scroll_max.x, st.scroll_max.y}, n.box);
    }
  }
}

// Paints the subtree of `root` in pre-order, opening and closing each node's clip and opacity
// around its descendants; deferred subtrees inside are queued with their priority and painted
// later outside every clip.
void Window::paint_subtree(uint32_t root, Bounds clip) {
  Frame& f = next_;
  std::vector<std::pair<uint32_t, uint8_t>> open;  // (subtree end, brackets) of open nodes
  std::vector<Bounds> clips{clip};
  auto close_to = [&](uint32_t i) {
    while (!open.empty() && open.back().first <= i) {
      uint8_t b = open.back().second;
      if (b & OPEN_CLIP) {
        next_list_.push(PopClip{});
        clips.pop_back();
      }
      if (b & OPEN_OPACITY) next_list_.push(PopOpacity{});
      open.pop_back();
    }
  };
  uint32_t end = f.nodes[root].end;
  for (uint32_t i = root; i < end;) {
    close_to(i);
    const auto& priority = f.nodes[i].element->defer_priority();
    if (i != root && priority) {
      deferred_.defer(*priority, [this, i] { paint_subtree(i, NO_CLIP); });
      i = f.nodes[i].end;
      continue;
    }
    size_t before = open.size();
    paint_node(i, clips.back(), open);
    if (open.size() > before && (open.back().second & OPEN_CLIP)) {
      // paint_node pushed a clip: the new clip is in the list's last PushClip.
      const auto& item = next_list_.items().back();
      clips.push_back(std::get<PushClip>(item).bounds);
    }
    ++i;
  }
  close_to(UINT32_MAX);
}

void Window::paint_node(uint32_t i, Bounds clip, std::vector<std::pair<uint32_t, uint8_t>>& open) {
  Frame& f = next_;
  Node& n = f.nodes[i];
  const Style& s = *n.style;
  const Element& el = *n.element;
  uint8_t brackets = 0;

  float opacity = internal::unit(s.opacity);
  if (opacity < 1) {
    next_list_.push(PushOpacity{opacity});
    brackets |= OPEN_OPACITY;
  }
  Corners radii{
      internal::nonneg(s.corner_radii.top_left), internal::nonneg(s.corner_radii.top_right),
      internal::nonneg(s.corner_radii.bottom_right), internal::nonneg(s.corner_radii.bottom_left)};
  // The first shadow is the topmost.
  for (size_t k = s.shadows.size(); k-- > 0;) {
    const BoxShadow& sh = s.shadows[k];
    if (sh.color.is_transparent()) continue;
    BoxShadow clean{{internal::finite(sh.offset.x), internal::finite(sh.offset.y)},
                    internal::nonneg(sh.blur),
                    internal::finite(sh.spread),
                    sh.color};
    next_list_.push(Shadow{n.box, radii, clean});
  }
  Edges borders{internal::nonneg(s.border_widths.top), internal::nonneg(s.border_widths.right),
                internal::nonneg(s.border_widths.bottom), internal::nonneg(s.border_widths.left)};
  bool border = borders.any() && !s.border_color.is_transparent();
  if (const auto* c = std::get_if<Checkerboard>(&s.background)) {
    Checkerboard pattern = *c;
    pattern.size = std::max(internal::nonneg(pattern.size), 0.25f);
    next_list_.push(Checker{n.box, radii, pattern, i});
    if (border) next_list_.push(Quad{n.box, radii, Hsla{}, borders, s.border_color, i});
  } else {
    Hsla bg = std::holds_alternative<Hsla>(s.background) ? std::get<Hsla>(s.background) : Hsla{};
    if (!bg.is_transparent() || border) {
      next_list_.push(Quad{n.box, radii, bg, border ? borders : Edges{}, s.border_color, i});
    }
  }
  // An anchored or deferred layer (a popover, a menu) hides what lies under it from the pointer;
  // the tooltip does not, so hovering stays where it was.
  bool layer = i != f.tooltip_root && (el.anchor() || el.defer_priority());
  if (has_hitbox(el) || layer) {
    f.hitboxes.push_back({n.box, clip, i, std::nullopt, el.blocks_mouse() || layer});
  }

  const ResolvedTextStyle& ts = f.text_styles[n.text_style];
  Bounds content{n.box.x + borders.left + internal::nonneg(s.padding.left),
                 n.box.y + borders.top + internal::nonneg(s.padding.top), 0, 0};
  content.w =
      std::max(n.box.right() - borders.right - internal::nonneg(s.padding.right) - content.x, 0.0f);
  content.h = std::max(
      n.box.bottom() - borders.bottom - internal::nonneg(s.padding.bottom) - content.y, 0.0f);
  if (const auto* t = std::get_if<TextContent>(&el.content())) {
    paint_text(i, *t);
  } else if (const auto* ic = std::get_if<IconContent>(&el.content())) {
    next_list_.push(Icon{content, ic->asset, ts.color, ic->quarter_turns});
  } else if (const auto* im = std::get_if<ImageContent>(&el.content())) {
    if (im->pixmap) next_list_.push(Image{n.box, radii, im->pixmap});
  } else if (n.custom) {
    ElementContext cx(app_, *this, f, next_list_, i, clip);
    Bounds b = n.box;
    n.custom->prepaint(b, cx);
    n.custom->paint(b, cx);
    cx.finish();
  }

  bool clip_x = s.overflow_x != Overflow::Visible, clip_y = s.overflow_y != Overflow::Visible;
  if (clip_x || clip_y) {
    Bounds own = clip;
    if (clip_x) {
      float l = std::max(own.x, n.box.x), r = std::min(own.right(), n.box.right());
      own.x = l;
      own.w = std::max(r - l, 0.0f);
    }
    if (clip_y) {
      float t = std::max(own.y, n.box.y), b = std::min(own.bottom(), n.box.bottom());
      own.y = t;
      own.h = std::max(b - t, 0.0f);
    }
    next_list_.push(PushClip{own});
    brackets |= OPEN_CLIP;
  }
  if (brackets) open.push_back({n.end, brackets});
}

void Window::paint_text(uint32_t i, const TextContent& t) {
  Frame& f = next_;
  const Node& n = f.nodes[i];
  const Style& s = *n.style;
  const ResolvedTextStyle& ts = f.text_styles[n.text_style];
  float left = n.box.x + internal::nonneg(s.border_widths.left) + internal::nonneg(s.padding.left);
  float top = n.box.y + internal::nonneg(s.border_widths.top) + internal::nonneg(s.padding.top);
  float width = std::max(n.box.right() - internal::nonneg(s.border_widths.right) -
                             internal::nonneg(s.padding.right) - left,
                         0.0f);
  std::shared_ptr<const ShapedText> shaped = n.shaped;
  if (t.mode == TextMode::Wrap || !shaped) {
    std::optional<float> wrap;
    if (t.mode == TextMode::Wrap) wrap = width;
    shaped = app_.texts().shape(t.text, t.runs, ts, wrap);
  }
  auto colour_of = [&](uint32_t run) {
    if (run == 0 || run > t.runs.size() || !t.runs[run - 1].color) return ts.color;
    return *t.runs[run - 1].color;
  };
  // Glyphs kept on the first line when it is cut, and the ellipsis drawn after them.
  size_t cut = SIZE_MAX;
  std::shared_ptr<const ShapedText> ellipsis;
  float cut_x = 0;
  if (t.mode == TextMode::Truncate && shaped->width > width + 0.01f && !shaped->lines.empty()) {
    ellipsis = app_.texts().shape("\u2026", {}, ts, std::nullopt);
    float room = width - ellipsis->width;
    const ShapedLine& line = shaped->lines[0];
    cut = line.first_glyph;
    for (size_t g = line.first_glyph; g < line.end_glyph; ++g) {
      if (shaped->glyphs[g].x + shaped->advances[g] > room + 0.01f) break;
      cut = g + 1;
      cut_x = shaped->glyphs[g].x + shaped->advances[g];
    }
  }
  float lh = shaped->line_height;
  for (size_t li = 0; li < shaped->lines.size(); ++li) {
    const ShapedLine& line = shaped->lines[li];
    Point origin{left, top + static_cast<float>(li) * lh + shaped->baseline()};
    size_t end = line.end_glyph;
    if (cut != SIZE_MAX) end = std::min(end, cut);
    GlyphRun run{origin, ts.size, Hsla{}, {}};
    uint32_t current = UINT32_MAX;
    for (size_t g = line.first_glyph; g < end; ++g) {
      uint32_t r = shaped->run_of_glyph[g];
      if (r != current && !run.glyphs.empty()) {
        next_list_.push(std::move(run));
        run = GlyphRun{origin, ts.size, Hsla{}, {}};
      }
      current = r;
      run.color = colour_of(r);
      run.glyphs.push_back(shaped->glyphs[g]);
    }
    if (!run.glyphs.empty()) next_list_.push(std::move(run));
    if (cut != SIZE_MAX) {
      GlyphRun e{{left + cut_x, origin.y}, ts.size, ts.color, ellipsis->glyphs};
      if (!e.glyphs.empty()) next_list_.push(std::move(e));
      break;  // a cut text shows one line
    }
  }
}

std::optional<uint32_t> Window::hit_test(Point p) const {
  for (size_t k = frame_.hitboxes.size(); k-- > 0;) {
    const Hitbox& h = frame_.hitboxes[k];
    if (h.contains(p)) return h.node;
  }
  return std::nullopt;
}

void Window::hits_at(Point p, std::vector<uint32_t>& out) const {
  out.clear();
  for (size_t k = frame_.hitboxes.size(); k-- > 0;) {
    const Hitbox& h = frame_.hitboxes[k];
    if (!h.contains(p)) continue;
    out.push_back(static_cast<uint32_t>(k));
    if (h.blocks) break;
  }
}

bool Window::hitbox_handles_scroll(uint32_t hitbox) const {
  if (!pointer_ || hitbox >= frame_.hitboxes.size()) return false;
  for (size_t k = frame_.hitboxes.size(); k-- > 0;) {
    const Hitbox& h = frame_.hitboxes[k];
    if (!h.contains(*pointer_)) continue;
    if (k == hitbox) return true;
    if (h.blocks) return false;
  }
  return false;
}

std::optional<uint64_t> Window::tooltip_key() const {
  if (frame_.tooltip_target == NO_NODE) return std::nullopt;
  return frame_.nodes[frame_.tooltip_target].key;
}

std::optional<Bounds> Window::bounds_of(std::span<const ElementId> path) const {
  return bounds_of_key(path_key(path));
}

std::optional<Bounds> Window::bounds_of_key(uint64_t key) const {
  auto it = frame_.bounds_by_key.find(key);
  if (it == frame_.bounds_by_key.end()) return std::nullopt;
  return it->second;
}

void Window::set_scroll_offset(std::initializer_list<ElementId> path, Point offset) {
  uint64_t key = path_key(path);
  if (ElementState* s = state_.find(key)) {
    s->scroll = {internal::finite(offset.x), internal::finite(offset.y)};
    // An element that tracks a handle takes its position from the handle.
    for (uint32_t i = 0; i < frame_.nodes.size(); ++i) {
      const Node& n = frame_.nodes[i];
      if (n.key != key) continue;
      if (n.element->scroll_handle()) n.element->scroll_handle()->set_scroll(s->scroll);
      invalidate_views_of(i);
    }
    dirty_ = true;
  }
}

void Window::update_hover() {
  hovered_node_.reset();
  scratch_keys_.clear();
  if (pointer_) {
    hovered_node_ = hit_test(*pointer_);
    for (uint32_t a = hovered_node_.value_or(NO_NODE); a != NO_NODE; a = frame_.nodes[a].parent) {
      if (frame_.nodes[a].key) scratch_keys_.push_back(frame_.nodes[a].key);
    }
  }
  update_tooltip();
  if (scratch_keys_ == hovered_keys_) return;
  for (uint64_t k : hovered_keys_) {
    if (ElementState* s = state_.find(k)) s->hovered = false;
  }
  for (uint64_t k : scratch_keys_) {
    if (ElementState* s = state_.find(k)) s->hovered = true;
  }
  std::swap(hovered_keys_, scratch_keys_);
  dirty_ = true;
}

// The tooltip follows the innermost hovered element that has one; a timer draws the frame in
// which it becomes due.
void Window::update_tooltip() {
  std::optional<uint64_t> key;
  for (uint32_t a = hovered_node_.value_or(NO_NODE); a != NO_NODE; a = frame_.nodes[a].parent) {
    const Node& n = frame_.nodes[a];
    if (n.key && n.element->tooltip_builder()) {
      key = n.key;
      break;
    }
  }
  if (key == tooltip_hovered_) return;
  tooltip_hovered_ = key;
  uint64_t now = executor_.now_ms();
  bool was_shown = frame_.tooltip_target != NO_NODE;
  tooltips_.hover(key, now);
  tooltip_timer_.cancel();
  if (auto due = tooltips_.due_at()) {
    tooltip_timer_ = executor_.after(*due > now ? *due - now : 0, [this] { dirty_ = true; });
  }
  if (was_shown || tooltips_.visible(now)) dirty_ = true;
}

void Window::update_cursor() {
  CursorStyle c = CursorStyle::Arrow;
  if (hovered_node_) {
    const Hitbox* top = nullptr;
    for (size_t k = frame_.hitboxes.size(); k-- > 0;) {
      const Hitbox& h = frame_.hitboxes[k];
      if (pointer_ && h.contains(*pointer_)) {
        top = &h;
        break;
      }
    }
    if (top && top->cursor) {
      c = *top->cursor;
    } else {
      for (uint32_t a = *hovered_node_; a != NO_NODE; a = frame_.nodes[a].parent) {
        if (frame_.nodes[a].style->cursor) {
          c = *frame_.nodes[a].style->cursor;
          break;
        }
      }
    }
  }
  if (c != cursor_) {
    cursor_ = c;
    platform_->set_cursor(c);
  }
}

namespace {
template <class E>
struct HandlerOf;
template <>
struct HandlerOf<MouseDown> {
  using type = MouseDownHandler;
};
template <>
struct HandlerOf<MouseUp> {
  using type = MouseUpHandler;
};
template <>
struct HandlerOf<MouseMove> {
  using type = MouseMoveHandler;
};
template <>
struct HandlerOf<ScrollWheel> {
  using type = ScrollWheelHandler;
};

template <class E>
bool button_matches(const E& e, const Listener& l) {
  if constexpr (std::is_same_v<E, MouseDown> || std::is_same_v<E, MouseUp>) {
    return e.button == l.button;
  } else {
    return true;
  }
}
}  // namespace

// The listeners of one hitbox for one phase: the element's own (on its own hitbox only), then
// the ones a custom element attached to the hitbox.
template <class E>
bool Window::run_listeners(const E& event, uint32_t hitbox, Phase phase, EventContext& cx) {
  using H = typename HandlerOf<E>::type;
  bool ran = false;
  const Hitbox& h = frame_.hitboxes[hitbox];
  auto run = [&](const Listener& l) {
    const H* fn = std::get_if<H>(&l.handler);
    if (!fn || !*fn || l.phase != phase || !button_matches(event, l) || cx.stopped()) return;
    (*fn)(event, cx);
    ran = true;
  };
  if (!h.custom) {
    for (const Listener& l : frame_.nodes[h.node].element->listeners()) run(l);
  }
  for (const HitboxListener& hl : frame_.custom_listeners) {
    if (hl.hitbox == hitbox) run(hl.listener);
  }
  return ran;
}

// Elements' listeners under the pointer: capture listeners from the bottom hitbox up, then
// bubble listeners from the top down; a blocking hitbox hides the ones beneath it.
template <class E>
bool Window::dispatch_mouse(const E& event, Point at, bool* stopped, bool* prevented) {
  EventContext cx(app_, *this);
  bool handled = false;
  ++dispatching_;
  std::vector<uint32_t> hits;
  hits_at(at, hits);
  for (size_t k = hits.size(); k-- > 0 && !cx.stopped();)
    handled |= run_listeners(event, hits[k], Phase::Capture, cx);
  for (size_t k = 0; k < hits.size() && !cx.stopped(); ++k)
    handled |= run_listeners(event, hits[k], Phase::Bubble, cx);
  --dispatching_;
  *stopped = cx.stopped();
  *prevented = cx.default_prevented();
  return handled;
}

// A press counts its clicks when the platform did not (click count 0); a press that carries a
// count keeps it, and the next press counts on from it.
bool Window::dispatch_press(const MouseDown& down) {
  MouseDown d = down;
  uint64_t now = executor_.now_ms();
  d.click_count = d.click_count == 0 ? clicks_.press(d.button, d.position, now)
                                     : clicks_.synthetic(d.button, d.position, now, d.click_count);
  last_click_count_ = d.click_count;
  pointer_ = d.position;
  update_hover();
  if (auto hit = hit_test(d.position)) {
    for (uint32_t a = *hit; a != NO_NODE; a = frame_.nodes[a].parent) {
      uint64_t key = frame_.nodes[a].key;
      if (!key) continue;
      if (ElementState* s = state_.find(key)) s->pressed = true;
      pressed_keys_.push_back(key);
    }
  }
  return dispatch_pointer(d, d.position);
}

bool Window::dispatch(const InputEvent& event) {
  if (shut_) return false;
  if (const auto* m = std::get_if<MouseMove>(&event)) {
    pointer_ = m->position;
    update_hover();
    update_cursor();
    return dispatch_pointer(event, m->position);
  }
  if (const auto* d = std::get_if<MouseDown>(&event)) return dispatch_press(*d);
  if (const auto* u = std::get_if<MouseUp>(&event)) {
    pointer_ = u->position;
    for (uint64_t key : pressed_keys_) {
      if (ElementState* s = state_.find(key)) s->pressed = false;
    }
    pressed_keys_.clear();
    if (u->click_count == 0) {
      MouseUp counted = *u;
      counted.click_count = last_click_count_;
      return dispatch_pointer(counted, u->position);
    }
    return dispatch_pointer(event, u->position);
  }
  if (const auto* k = std::get_if<KeyDown>(&event)) return dispatch_key(*k);
  // Key ups and modifier changes go to the key listeners of the focus path.
  if (std::holds_alternative<KeyUp>(event) || std::holds_alternative<ModifiersChanged>(event)) {
    std::vector<uint32_t> path = focus_path();
    ++dispatching_;
    RouteResult r = key_router_.route(event, path);
    --dispatching_;
    return r.listeners_run > 0;
  }
  if (const auto* p = std::get_if<Pinch>(&event)) return dispatch_pointer(event, p->position);
  if (const auto* d = std::get_if<FileDrop>(&event)) return dispatch_pointer(event, d->position);
  // The wheel's position moves the pointer; the wheel reaches the listeners, and when none
  // stopped it or prevented its default, scrolls the containers under the pointer.
  if (const auto* w = std::get_if<ScrollWheel>(&event)) {
    pointer_ = w->position;
    update_hover();
    update_cursor();
    return dispatch_pointer(event, w->position);
  }
  return false;
}

bool Window::dispatch_pointer(const InputEvent& event, Point at) {
  // The path from the root to the topmost hit, in the last painted frame.
  std::vector<uint32_t> path;
  if (auto hit = hit_test(at))
    for (uint32_t a = *hit; a != NO_NODE; a = frame_.nodes[a].parent) path.push_back(a);
  std::reverse(path.begin(), path.end());
  Propagation p;
  RouteResult r;
  ++dispatching_;
  bool stopped = pointer_router_.capture(event, path, p, r);
  --dispatching_;
  if (stopped) return true;
  bool element_stopped = false, element_prevented = false;
  bool handled = std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, MouseMove> || std::is_same_v<E, MouseDown> ||
                      std::is_same_v<E, MouseUp> || std::is_same_v<E, ScrollWheel>)
          return dispatch_mouse(e, at, &element_stopped, &element_prevented);
        else
          return false;
      },
      event);
  if (element_stopped) return true;
  ++dispatching_;
  stopped = pointer_router_.bubble(event, path, p, r);
  --dispatching_;
  if (stopped) return true;
  const auto* w = std::get_if<ScrollWheel>(&event);
  if (w && !p.default_prevented() && !element_prevented) handled |= scroll_under_pointer(*w, at);
  return handled || r.listeners_run > 0;
}

void Window::invalidate_views_of(uint32_t node) {
  if (node >= frame_.nodes.size()) return;
  auto add = [&](uint64_t view) {
    if (view && std::find(stale_views_.begin(), stale_views_.end(), view) == stale_views_.end())
      stale_views_.push_back(view);
  };
  // A virtual list builds its rows from the offset while its view renders.
  for (uint32_t k = node; k < frame_.nodes[node].end; ++k) add(frame_.nodes[k].view);
}

// Each axis of the wheel moves the topmost scrolling container under the pointer that can still
// move that way, among the hitboxes down to the first blocking one: an anchored or deferred
// layer (a popover, a menu) blocks, so it takes the wheel for itself and never scrolls what
// lies beneath, even a list it was declared in. Positive deltas scroll towards the start, as on
// a touchpad.
bool Window::scroll_under_pointer(const ScrollWheel& wheel, Point at) {
  auto [dx, dy] = std::visit(
      [](const auto& d) {
        float k = std::is_same_v<std::decay_t<decltype(d)>, LineDelta> ? LINE_HEIGHT : 1.0f;
        return std::pair{internal::finite(d.x) * k, internal::finite(d.y) * k};
      },
      wheel.delta);
  std::vector<uint32_t> hits;
  hits_at(at, hits);
  bool moved = false;
  auto move_axis = [&](float delta, bool horizontal) {
    if (delta == 0) return;
    for (uint32_t hb : hits) {
      uint32_t node = frame_.hitboxes[hb].node;
      const Node& n = frame_.nodes[node];
      Overflow o = horizontal ? n.style->overflow_x : n.style->overflow_y;
      if (o != Overflow::Scroll || !n.key) continue;
      ElementState* s = state_.find(n.key);
      if (!s) continue;
      float& offset = horizontal ? s->scroll.x : s->scroll.y;
      float max = horizontal ? s->scroll_max.x : s->scroll_max.y;
      float next = std::clamp(offset - delta, 0.0f, max);
      if (next == offset) continue;
      offset = next;
      if (const auto& h = n.element->scroll_handle()) h->set_scroll(s->scroll);
      invalidate_views_of(node);
      moved = true;
      return;
    }
  };
  move_axis(dx, true);
  move_axis(dy, false);
  if (moved) dirty_ = true;
  return moved;
}

std::vector<uint32_t> Window::focus_path() {
  std::vector<uint32_t> path;
  for (uint64_t id : focus_.focus_path())
    path.push_back(static_cast<uint32_t>(std::min<uint64_t>(id, UINT32_MAX)));
  return path;
}

bool Window::dispatch_key(const KeyDown& key) {
  // A waiting prompt is modal: Enter and Escape may answer it, other keys go nowhere.
  if (const Prompt* p = prompts_.current()) {
    if (auto b = prompt_key_button(*p, key.key); b && prompts_.press(prompts_.current_serial(), *b))
      dirty_ = true;
    return true;
  }
  ++dispatching_;
  std::vector<uint32_t> path = focus_path();
  RouteResult r = key_router_.route(key, path);
  bool handled = r.stopped || r.default_prevented;
  const Keymap* km = keymap();
  if (!handled && km) {
    std::vector<std::string> contexts = focus_.context_stack();
    const Binding* b = km->resolve(key, contexts);
    handled = b && (actions_.run(b->action, path) || app_.run_action(b->action));
  }
  --dispatching_;
  return handled;
}

const Keymap* Window::keymap() const {
  return keymap_ ? keymap_.get() : app_.keymap().get();
}

bool Window::run_action(std::string_view action) {
  std::vector<uint32_t> path = focus_path();
  return actions_.run(action, path) || app_.run_action(action);
}

bool Window::has_action(std::string_view action) const {
  return actions_.has_handler(action) || app_.has_action(action);
}

void Window::bounds_changed() {
  Size s = platform_->content_size();
  float scale = platform_->scale_factor();
  size_ = {internal::nonneg(s.w), internal::nonneg(s.h)};
  scale_ = scale > 0 && std::isfinite(scale) ? scale : 1.0f;
  dirty_ = true;
}

std::expected<raster::Pixmap, RenderError> Window::render_offscreen(float scale) const {
  return render_display_list(list_, size_, scale, app_.texts(), app_.icon_source().get());
}

// Element context (custom elements).

TextSystem& ElementContext::texts() {
  return app_.texts();
}
float ElementContext::scale_factor() const {
  return window_.scale_factor();
}

uint32_t ElementContext::insert_hitbox(const Bounds& bounds) {
  frame_.hitboxes.push_back({bounds, clip_, node_, std::nullopt, false, true});
  return static_cast<uint32_t>(frame_.hitboxes.size() - 1);
}

void ElementContext::set_cursor(uint32_t hitbox, CursorStyle cursor) {
  if (hitbox < frame_.hitboxes.size()) frame_.hitboxes[hitbox].cursor = cursor;
}

void ElementContext::on_mouse_down(uint32_t hitbox, MouseButton button, MouseDownHandler handler) {
  frame_.custom_listeners.push_back({hitbox, {button, std::move(handler)}});
}
void ElementContext::on_mouse_up(uint32_t hitbox, MouseButton button, MouseUpHandler handler) {
  frame_.custom_listeners.push_back({hitbox, {button, std::move(handler)}});
}
void ElementContext::on_mouse_move(uint32_t hitbox, MouseMoveHandler handler) {
  frame_.custom_listeners.push_back({hitbox, {MouseButton::Left, std::move(handler)}});
}
void ElementContext::on_scroll_wheel(uint32_t hitbox, Phase phase, ScrollWheelHandler handler) {
  frame_.custom_listeners.push_back({hitbox, {MouseButton::Left, std::move(handler), phase}});
}
void ElementContext::block_mouse(uint32_t hitbox) {
  if (hitbox < frame_.hitboxes.size()) frame_.hitboxes[hitbox].blocks = true;
}
void ElementContext::on_next_present(std::function<void()> fn) {
  window_.on_next_present(std::move(fn));
}

void ElementContext::push_clip(const Bounds& bounds) {
  clips_.push_back(clip_);
  clip_ = clip_.intersect(bounds);
  list_.push(PushClip{clip_});
}

void ElementContext::pop_clip() {
  if (clips_.empty()) return;
  clip_ = clips_.back();
  clips_.pop_back();
  list_.push(PopClip{});
}

void ElementContext::request_frame() {
  window_.request_frame();
}

}  // namespace pelm::gui
