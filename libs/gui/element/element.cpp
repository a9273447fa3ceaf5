/*
 * Implements the chained builder that describes a frame's element tree, and tears such trees down
 * without deep recursion. A tree starts from a factory such as div() or text(), is shaped by
 * setters that return the element, and grows as child() moves subtrees into their parent. Layout
 * and look go straight into style_, while listeners, hover styles, tooltips and scroll handles go
 * into an interaction block allocated on first use. Setters overwrite, so call order matters where
 * two touch the same field; listeners and children accumulate instead.
 */
#include "gui/element/element.h"

#include <utility>

namespace pelm::gui {

namespace {
// Moves every descendant of `children` into one flat list whose entries have no children left,
// so that destroying them never descends (a chain of any depth ends in a loop, not a recursion).
void destroy_iteratively(std::vector<Element>& children);
}  // namespace

Element::~Element() {
  // Children without children of their own are destroyed as members are; deeper trees go
  // through a work list.
  for (const Element& c : children_) {
    // One grandchild is enough to hand over the whole list. The return must follow at once,
    // because the call empties children_ and leaves the loop's iterators and `c` dangling.
    if (!c.children_.empty()) {
      destroy_iteratively(children_);
      return;
    }
  }
}

// Stands in for the missing block when a getter is called on an element that has none, so reading
// allocates nothing. One constant instance serves all such elements, and getters return references
// into it.
const Element::Interaction& Element::no_interaction() {
  static const Interaction none;
  return none;
}

// Setters that write interaction data come through here. The block is created by the first of them
// and reused by the later ones, so their settings add up in one place.
Element::Interaction& Element::interaction_mut() {
  if (!interaction_) interaction_ = std::make_unique<Interaction>();
  return *interaction_;
}

// `o` must not sit inside this element's own subtree: the old children are destroyed before `o` is
// read. The self-assignment test guards the same hazard, as the element would otherwise lose its
// children.
Element& Element::operator=(Element&& o) noexcept {
  if (this == &o) return *this;
  if (!children_.empty()) {
    destroy_iteratively(children_);
  }
  style_ = std::move(o.style_);
  id_ = std::move(o.id_);
  children_ = std::move(o.children_);
  content_ = std::move(o.content_);
  interaction_ = std::move(o.interaction_);
  return *this;
}

namespace {
// Works through sibling lists rather than single elements. For a chain A > B > C, `pending` holds
// [A], then [B], then [C]: each pass detaches the next list before the current one dies, so the
// call depth stays constant.
void destroy_iteratively(std::vector<Element>& children) {
  std::vector<std::vector<Element>> pending;
  pending.push_back(std::move(children));
  // The caller's vector must end up empty, so that its later destruction or reassignment finds
  // nothing to descend into.
  children.clear();
  while (!pending.empty()) {
    // Moved out to a local before the pop, because the push_back below may reallocate `pending`
    // and would invalidate a reference to its last entry.
    std::vector<Element> level = std::move(pending.back());
    pending.pop_back();
    for (Element& e : level) {
      // Once its list is taken, the element's destructor sees no children and does not start
      // another work list.
      std::vector<Element> grand = e.take_children_for_destruction();
      if (!grand.empty()) pending.push_back(std::move(grand));
    }
    // `level` now holds only childless elements; they are destroyed here without descending.
  }
}
}  // namespace

Element& Element::id(ElementId v) & {
  id_ = std::move(v);
  return *this;
}
Element& Element::child(Element&& e) & {
  // The first child reserves room for four, which skips the early regrowths that would each move
  // the elements already stored.
  if (children_.capacity() == 0) children_.reserve(4);
  children_.push_back(std::move(e));
  return *this;
}
// Appends in order after any children already present. The clear drops the moved-from shells, so
// the caller gets back an empty list.
Element& Element::children(std::vector<Element>&& list) & {
  for (Element& e : list) children_.push_back(std::move(e));
  list.clear();
  return *this;
}

// clang-format off
Element& Element::flex_row() & { style_.direction = flex::Direction::Row; return *this; }
Element& Element::flex_col() & { style_.direction = flex::Direction::Column; return *this; }
Element& Element::flex_wrap() & { style_.wrap = flex::Wrap::Wrap; return *this; }
Element& Element::gap(float v) & { style_.gap = v; return *this; }
Element& Element::line_gap(float v) & { style_.line_gap = v; return *this; }
// Overwrites all four edges, so it belongs before the narrower setters: p(8).px(12) gives 12 left
// and right and 8 above and below, while px(12).p(8) gives 8 everywhere.
Element& Element::p(float v) & { style_.padding = Edges::all(v); return *this; }
Element& Element::px(float v) & { style_.padding.left = style_.padding.right = v; return *this; }
Element& Element::py(float v) & { style_.padding.top = style_.padding.bottom = v; return *this; }
Element& Element::p_top(float v) & { style_.padding.top = v; return *this; }
Element& Element::p_right(float v) & { style_.padding.right = v; return *this; }
Element& Element::p_bottom(float v) & { style_.padding.bottom = v; return *this; }
Element& Element::p_left(float v) & { style_.padding.left = v; return *this; }
Element& Element::items_start() & { style_.align_items = flex::Align::Start; return *this; }
Element& Element::items_center() & { style_.align_items = flex::Align::Center; return *this; }
Element& Element::items_end() & { style_.align_items = flex::Align::End; return *this; }
Element& Element::justify_start() & { style_.justify = flex::Distribute::Start; return *this; }
Element& Element::justify_center() & { style_.justify = flex::Distribute::Center; return *this; }
Element& Element::justify_end() & { style_.justify = flex::Distribute::End; return *this; }
Element& Element::justify_between() & { style_.justify = flex::Distribute::SpaceBetween; return *this; }
Element& Element::m(float v) & { style_.margin = Edges::all(v); return *this; }
Element& Element::m_top(float v) & { style_.margin.top = v; return *this; }
Element& Element::m_right(float v) & { style_.margin.right = v; return *this; }
Element& Element::m_bottom(float v) & { style_.margin.bottom = v; return *this; }
Element& Element::m_left(float v) & { style_.margin.left = v; return *this; }
Element& Element::w(Length v) & { style_.width = v; return *this; }
Element& Element::h(Length v) & { style_.height = v; return *this; }
// Replaces both dimensions, including one set earlier by w() or h().
Element& Element::size(Length v) & { style_.width = style_.height = v; return *this; }
Element& Element::w_full() & { style_.width = pct(100); return *this; }
Element& Element::h_full() & { style_.height = pct(100); return *this; }
Element& Element::size_full() & { style_.width = style_.height = pct(100); return *this; }
Element& Element::min_w(Length v) & { style_.min_width = v; return *this; }
Element& Element::min_h(Length v) & { style_.min_height = v; return *this; }
Element& Element::max_w(Length v) & { style_.max_width = v; return *this; }
Element& Element::max_h(Length v) & { style_.max_height = v; return *this; }
Element& Element::grow(float v) & { style_.grow = v; return *this; }
Element& Element::shrink(float v) & { style_.shrink = v; return *this; }
Element& Element::basis(Length v) & { style_.basis = v; return *this; }
// Fixes the item against growing and shrinking but leaves any basis set earlier in place.
Element& Element::flex_none() & { style_.grow = 0; style_.shrink = 0; return *this; }
// The zero basis takes content size out of the sharing. By flexbox rules, three such siblings in a
// 300-point row get 100 each if no gap, padding, margin or minimum size interferes.
Element& Element::flex_1() & {
  style_.grow = 1; style_.shrink = 1; style_.basis = pct(0); return *this;
}
Element& Element::self_align(flex::Align a) & { style_.align_self = a; return *this; }
Element& Element::relative() & { style_.position = Position::Relative; return *this; }
Element& Element::absolute() & { style_.position = Position::Absolute; return *this; }
Element& Element::top(Length v) & { style_.inset.top = v; return *this; }
Element& Element::right(Length v) & { style_.inset.right = v; return *this; }
Element& Element::bottom(Length v) & { style_.inset.bottom = v; return *this; }
Element& Element::left(Length v) & { style_.inset.left = v; return *this; }
// Sets the offsets only; position is left as it was, so an overlay also needs absolute().
Element& Element::inset_0() & { style_.inset = {Length::points(0), Length::points(0), Length::points(0), Length::points(0)}; return *this; }
// Sets width and colour together; border_widths() and border_color() each replace one half and
// keep the other.
Element& Element::border(float width, Hsla color) & {
  style_.border_widths = Edges::all(width); style_.border_color = color; return *this;
}
Element& Element::border_widths(Edges widths) & { style_.border_widths = widths; return *this; }
Element& Element::border_color(Hsla color) & { style_.border_color = color; return *this; }
Element& Element::rounded(float radius) & { style_.corner_radii = Corners::all(radius); return *this; }
Element& Element::corner_radii(Corners radii) & { style_.corner_radii = radii; return *this; }
// Replaces the whole shadow list, so several shadows have to be passed in one call.
Element& Element::shadow(std::vector<BoxShadow> shadows) & { style_.shadows = std::move(shadows); return *this; }
Element& Element::bg(Hsla color) & { style_.background = color; return *this; }
// Shares the background field with bg(), so whichever is called last wins.
Element& Element::checkerboard(Hsla base, Hsla square, float size) & {
  style_.background = Checkerboard{base, square, size}; return *this;
}
Element& Element::opacity(float v) & { style_.opacity = v; return *this; }
// Covers both axes and would undo an earlier overflow_y_scroll() or overflow_x_scroll(); call the
// scrolling setter afterwards to scroll on one axis and clip the other.
Element& Element::overflow_hidden() & {
  style_.overflow_x = style_.overflow_y = Overflow::Hidden; return *this;
}
Element& Element::overflow_x_hidden() & { style_.overflow_x = Overflow::Hidden; return *this; }
Element& Element::overflow_y_scroll() & { style_.overflow_y = Overflow::Scroll; return *this; }
Element& Element::overflow_x_scroll() & { style_.overflow_x = Overflow::Scroll; return *this; }
Element& Element::text_color(Hsla c) & { style_.text.color = c; return *this; }
Element& Element::text_size(float v) & { style_.text.size = v; return *this; }
// The name is copied, so the view need not outlive the call.
Element& Element::font_family(std::string_view f) & { style_.text.family = std::string(f); return *this; }
Element& Element::font_weight(uint16_t w) & { style_.text.weight = w; return *this; }
Element& Element::line_height(float v) & { style_.text.line_height = v; return *this; }
Element& Element::cursor(CursorStyle c) & { style_.cursor = c; return *this; }
// The function is stored here, not run. A second call replaces the first rather than combining
// with it.
Element& Element::hover(StyleRefinement refine) & { interaction_mut().hover = std::move(refine); return *this; }
Element& Element::group(std::string_view name) & { interaction_mut().group = std::string(name); return *this; }
// clang-format on

Element& Element::truncate() & {
  // The mode changes only if the element already holds text; on other content just the shrink
  // settings below take effect.
  if (auto* t = std::get_if<TextContent>(&content_)) t->mode = TextMode::Truncate;
  // A cut label gives way to its neighbours: it may shrink down to nothing.
  style_.shrink = 1;
  style_.min_width = Length::points(0);
  return *this;
}

Element& Element::wrap_text() & {
  // Switches the mode alone: the shrink and minimum width left by an earlier truncate() stay.
  if (auto* t = std::get_if<TextContent>(&content_)) t->mode = TextMode::Wrap;
  return *this;
}

Element& Element::quarter_turns(int turns) & {
  if (auto* i = std::get_if<IconContent>(&content_)) {
    // C++ remainders keep the sign of the dividend, hence the added 4: -1 becomes 3, -4 becomes 0
    // and 5 becomes 1. The result fits 0..3 for any int.
    i->quarter_turns = static_cast<uint8_t>(((turns % 4) + 4) % 4);
  }
  return *this;
}

// Name and style are replaced as a pair, so an element follows one group at a time.
Element& Element::group_hover(std::string_view group, StyleRefinement refine) & {
  interaction_mut().group_hover_name = std::string(group);
  interaction_mut().group_hover = std::move(refine);
  return *this;
}

Element& Element::on_mouse_down(MouseButton button, MouseDownHandler handler) & {
  // Appended, so several handlers for the same button coexist in call order. Leaving out the phase
  // gives the default, Bubble.
  interaction_mut().listeners.push_back({button, std::move(handler)});
  return *this;
}
Element& Element::on_mouse_up(MouseButton button, MouseUpHandler handler) & {
  interaction_mut().listeners.push_back({button, std::move(handler)});
  return *this;
}
Element& Element::on_mouse_move(MouseMoveHandler handler) & {
  // The button is a filler to reach the handler field; the handler's type in the variant is what
  // marks this as a move listener.
  interaction_mut().listeners.push_back({MouseButton::Left, std::move(handler)});
  return *this;
}

Element& Element::capture_mouse_down(MouseButton button, MouseDownHandler handler) & {
  // Same entry as on_mouse_down() makes, except for the explicit phase.
  interaction_mut().listeners.push_back({button, std::move(handler), Phase::Capture});
  return *this;
}
Element& Element::on_scroll_wheel(ScrollWheelHandler handler) & {
  interaction_mut().listeners.push_back({MouseButton::Left, std::move(handler)});
  return *this;
}
Element& Element::capture_scroll_wheel(ScrollWheelHandler handler) & {
  interaction_mut().listeners.push_back({MouseButton::Left, std::move(handler), Phase::Capture});
  return *this;
}
Element& Element::block_mouse() & {
  interaction_mut().block_mouse = true;
  return *this;
}
Element& Element::tooltip(TooltipBuilder build) & {
  interaction_mut().tooltip = std::move(build);
  return *this;
}
Element& Element::deferred(int priority) & {
  // Kept in an optional, so priority 0 still counts as deferred and differs from never having
  // called this.
  interaction_mut().defer_priority = priority;
  return *this;
}
Element& Element::anchored(Point at, Corner corner) & {
  interaction_mut().anchor = Anchor{at, corner};
  // Anchoring implies leaving the flow; a later relative() would overwrite this position while the
  // anchor stays set.
  style_.position = Position::Absolute;
  return *this;
}

Element& Element::track_scroll(ScrollHandle handle) & {
  interaction_mut().scroll = std::move(handle);
  return *this;
}

Element& Element::snap_to_window() & {
  interaction_mut().snap = true;
  return *this;
}

// The factories below go through here. Style, id and children keep their defaults, and the content
// is in place before chained calls such as truncate() or quarter_turns() look for it.
Element Element::with(Content content) {
  Element e;
  e.content_ = std::move(content);
  return e;
}

// The exchange guarantees that children_ is empty afterwards, which destroy_iteratively() relies
// on.
std::vector<Element> Element::take_children_for_destruction() {
  return std::exchange(children_, {});
}

Element div() {
  return Element{};
}

Element text(std::string s) {
  return Element::with(TextContent{std::move(s), {}, TextMode::SingleLine});
}

// Run offsets are stored as given, without a check against the length of the string.
Element styled_text(std::string s, std::vector<TextRun> runs) {
  return Element::with(TextContent{std::move(s), std::move(runs), TextMode::SingleLine});
}

Element icon(std::string_view asset, float size) {
  Element e = Element::with(IconContent{std::string(asset), 0});
  // Without flex_none() a crowded row could squeeze the icon out of its square; a later shrink()
  // or size() can still override this.
  e.size(pt(size)).flex_none();
  return e;
}

// The element shares ownership, so the pixels live at least as long as the tree that shows them.
Element image(std::shared_ptr<const raster::Pixmap> pixmap) {
  return Element::with(ImageContent{std::move(pixmap)});
}

Element custom(std::shared_ptr<CustomElement> element) {
  return Element::with(CustomContent{std::move(element)});
}

Element view(std::shared_ptr<ViewHandle> handle) {
  return Element::with(ViewContent{std::move(handle), false});
}

// Differs from view() only in the cached flag, which tells the window that it may reuse the last
// tree.
Element cached_view(std::shared_ptr<ViewHandle> handle) {
  return Element::with(ViewContent{std::move(handle), true});
}

}  // namespace pelm::gui
