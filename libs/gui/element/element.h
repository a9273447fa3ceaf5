// Elements: the tree a view returns from `render` on every frame in which it was notified. An
// element is a box with a style, an optional id, pointer listeners and hover styles, and either
// children or one kind of content: text, an SVG icon, an image, a custom element or another
// view. Builder methods return the element so that calls chain; `child` takes elements by value
// (temporaries move in; a named element passed as an lvalue is moved from).
//
//   Element card = div();
//   card.id("presets-card").flex_col().w(pt(280)).bg(theme.panel).border(1, theme.border)
//       .rounded(14).shadow({{.offset = {0, 1}, .blur = 3, .color = theme.shadow}})
//       .overflow_hidden();
//   card.child(text("Frame").text_size(12).font_weight(600));
//   card.child(icon("icons/caret-down.svg", 9).quarter_turns(3));
//
// Hover, group and group-hover styles and pressed state belong to elements with an id (their
// state lives under its id path); a hover style changes the element's style in the frames after
// the pointer came over its hitbox. Elements with an id, listeners, a cursor or a hover style
// get a hitbox.
//
// Trees are built, walked and destroyed without recursion, so a chain of any depth is safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gui/app/input.h"
#include "gui/element/id.h"
#include "gui/element/style.h"
#include "gui/list/scroll_handle.h"

namespace pelm::raster {
class Pixmap;
}

namespace pelm::gui {

class App;
class Window;
class Element;
class ElementContext;

// What a listener may do while it runs: reach the application and the window, stop the event
// from reaching the listeners below, and keep the window from its default reaction (scrolling
// the containers under the pointer for a wheel) while other listeners still hear the event.
class EventContext {
 public:
  EventContext(App& app, Window& window) : app_(app), window_(window) {}
  App& app() { return app_; }
  Window& window() { return window_; }
  void stop_propagation() { stopped_ = true; }
  bool stopped() const { return stopped_; }
  void prevent_default() { default_prevented_ = true; }
  bool default_prevented() const { return default_prevented_; }

 private:
  App& app_;
  Window& window_;
  bool stopped_ = false;
  bool default_prevented_ = false;
};

using MouseDownHandler = std::function<void(const MouseDown&, EventContext&)>;
using MouseUpHandler = std::function<void(const MouseUp&, EventContext&)>;
using MouseMoveHandler = std::function<void(const MouseMove&, EventContext&)>;
using ScrollWheelHandler = std::function<void(const ScrollWheel&, EventContext&)>;

// A pointer listener of one element; it runs while the pointer is over the element's hitbox
// (presses and releases of `button` only; moves and wheels always). Capture listeners run
// before every bubble listener, outermost hitbox first; bubble listeners run topmost first.
struct Listener {
  MouseButton button = MouseButton::Left;
  std::variant<MouseDownHandler, MouseUpHandler, MouseMoveHandler, ScrollWheelHandler> handler;
  Phase phase = Phase::Bubble;
};

// Builds the tooltip shown while the pointer rests on an element (called on demand, each time
// the tooltip is drawn).
using TooltipBuilder = std::function<Element()>;

// Where an anchored element floats: its `corner` at the window point `at`, moved inside the
// window with an 8-point margin.
struct Anchor {
  Point at;
  Corner corner = Corner::TopLeft;
};

// Styled runs of a text: byte ranges with their own colour and weight.
struct TextRun {
  size_t start = 0;
  size_t end = 0;
  std::optional<Hsla> color;
  std::optional<uint16_t> weight;

  bool operator==(const TextRun&) const = default;
};

// Single line: one line, clipped by nothing of its own. Truncate: one line cut with "…" when it
// is wider than its box. Wrap: broken into lines at the box's width.
enum class TextMode : uint8_t { SingleLine, Truncate, Wrap };

struct TextContent {
  std::string text;
  std::vector<TextRun> runs;
  TextMode mode = TextMode::SingleLine;
};

// An SVG icon drawn as a square of the element's size, tinted with the text colour, turned
// clockwise by quarter turns.
struct IconContent {
  std::string asset;
  uint8_t quarter_turns = 0;
};

struct ImageContent {
  std::shared_ptr<const raster::Pixmap> pixmap;
};

// The three-phase protocol of elements that lay out and paint themselves: `request_layout`
// answers the element's style (it is a leaf), `prepaint` runs after layout with the final
// bounds, `paint` right after it. State that must outlive a frame goes through
// `ElementContext::state`, under the element's id path.
class CustomElement {
 public:
  virtual ~CustomElement() = default;
  virtual Style request_layout(ElementContext& cx) = 0;
  virtual void prepaint(const Bounds& bounds, ElementContext& cx) = 0;
  virtual void paint(const Bounds& bounds, ElementContext& cx) = 0;
};

struct CustomContent {
  std::shared_ptr<CustomElement> element;
};

// A view placed in the tree: the window renders it (or, for a cached view, reuses its last tree
// until it is notified).
class ViewHandle {
 public:
  virtual ~ViewHandle() = default;
  virtual uint64_t entity_id() const = 0;
  virtual Element render(Window& window) = 0;
};

struct ViewContent {
  std::shared_ptr<ViewHandle> view;
  bool cached = false;
};

using Content = std::variant<std::monostate, TextContent, IconContent, ImageContent, CustomContent,
                             ViewContent>;

// Changes a style; used for hover and group-hover styles.
using StyleRefinement = std::function<void(Style&)>;

class Element {
 public:
  Element() = default;
  ~Element();
  Element(Element&&) noexcept = default;
  Element& operator=(Element&&) noexcept;
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  // Identity and children.
  Element& id(ElementId v) &;
  Element&& id(ElementId v) && { return std::move(id(std::move(v))); }
  Element& child(Element&& e) &;
  Element&& child(Element&& e) && { return std::move(child(std::move(e))); }
  Element& child(Element& e) & { return child(std::move(e)); }
  Element&& child(Element& e) && { return std::move(child(std::move(e))); }
  Element& children(std::vector<Element>&& list) &;
  Element&& children(std::vector<Element>&& list) && {
    return std::move(children(std::move(list)));
  }

  // Flex container.
  Element& flex_row() &;
  Element&& flex_row() && { return std::move(flex_row()); }
  Element& flex_col() &;
  Element&& flex_col() && { return std::move(flex_col()); }
  Element& flex_wrap() &;
  Element&& flex_wrap() && { return std::move(flex_wrap()); }
  Element& gap(float v) &;
  Element&& gap(float v) && { return std::move(gap(v)); }
  Element& line_gap(float v) &;
  Element&& line_gap(float v) && { return std::move(line_gap(v)); }
  Element& p(float v) &;
  Element&& p(float v) && { return std::move(p(v)); }
  Element& px(float v) &;
  Element&& px(float v) && { return std::move(px(v)); }
  Element& py(float v) &;
  Element&& py(float v) && { return std::move(py(v)); }
  Element& p_top(float v) &;
  Element&& p_top(float v) && { return std::move(p_top(v)); }
  Element& p_right(float v) &;
  Element&& p_right(float v) && { return std::move(p_right(v)); }
  Element& p_bottom(float v) &;
  Element&& p_bottom(float v) && { return std::move(p_bottom(v)); }
  Element& p_left(float v) &;
  Element&& p_left(float v) && { return std::move(p_left(v)); }
  Element& items_start() &;
  Element&& items_start() && { return std::move(items_start()); }
  Element& items_center() &;
  Element&& items_center() && { return std::move(items_center()); }
  Element& items_end() &;
  Element&& items_end() && { return std::move(items_end()); }
  Element& justify_start() &;
  Element&& justify_start() && { return std::move(justify_start()); }
  Element& justify_center() &;
  Element&& justify_center() && { return std::move(justify_center()); }
  Element& justify_end() &;
  Element&& justify_end() && { return std::move(justify_end()); }
  Element& justify_between() &;
  Element&& justify_between() && { return std::move(justify_between()); }
  // Flex item.
  Element& m(float v) &;
  Element&& m(float v) && { return std::move(m(v)); }
  Element& m_top(float v) &;
  Element&& m_top(float v) && { return std::move(m_top(v)); }
  Element& m_right(float v) &;
  Element&& m_right(float v) && { return std::move(m_right(v)); }
  Element& m_bottom(float v) &;
  Element&& m_bottom(float v) && { return std::move(m_bottom(v)); }
  Element& m_left(float v) &;
  Element&& m_left(float v) && { return std::move(m_left(v)); }
  Element& w(Length v) &;
  Element&& w(Length v) && { return std::move(w(v)); }
  Element& h(Length v) &;
  Element&& h(Length v) && { return std::move(h(v)); }
  Element& size(Length v) &;
  Element&& size(Length v) && { return std::move(size(v)); }
  Element& w_full() &;
  Element&& w_full() && { return std::move(w_full()); }
  Element& h_full() &;
  Element&& h_full() && { return std::move(h_full()); }
  Element& size_full() &;
  Element&& size_full() && { return std::move(size_full()); }
  Element& min_w(Length v) &;
  Element&& min_w(Length v) && { return std::move(min_w(v)); }
  Element& min_h(Length v) &;
  Element&& min_h(Length v) && { return std::move(min_h(v)); }
  Element& max_w(Length v) &;
  Element&& max_w(Length v) && { return std::move(max_w(v)); }
  Element& max_h(Length v) &;
  Element&& max_h(Length v) && { return std::move(max_h(v)); }
  Element& grow(float v = 1) &;
  Element&& grow(float v = 1) && { return std::move(grow(v)); }
  Element& shrink(float v = 1) &;
  Element&& shrink(float v = 1) && { return std::move(shrink(v)); }
  Element& basis(Length v) &;
  Element&& basis(Length v) && { return std::move(basis(v)); }
  Element& flex_none() &;
  Element&& flex_none() && { return std::move(flex_none()); }
  Element& flex_1() &;
  Element&& flex_1() && { return std::move(flex_1()); }
  Element& self_align(flex::Align a) &;
  Element&& self_align(flex::Align a) && { return std::move(self_align(a)); }
  // Placement.
  Element& relative() &;
  Element&& relative() && { return std::move(relative()); }
  Element& absolute() &;
  Element&& absolute() && { return std::move(absolute()); }
  Element& top(Length v) &;
  Element&& top(Length v) && { return std::move(top(v)); }
  Element& right(Length v) &;
  Element&& right(Length v) && { return std::move(right(v)); }
  Element& bottom(Length v) &;
  Element&& bottom(Length v) && { return std::move(bottom(v)); }
  Element& left(Length v) &;
  Element&& left(Length v) && { return std::move(left(v)); }
  Element& inset_0() &;
  Element&& inset_0() && { return std::move(inset_0()); }
  // Decoration.
  Element& border(float width, Hsla color) &;
  Element&& border(float width, Hsla color) && { return std::move(border(width, color)); }
  Element& border_widths(Edges widths) &;
  Element&& border_widths(Edges widths) && { return std::move(border_widths(widths)); }
  Element& border_color(Hsla color) &;
  Element&& border_color(Hsla color) && { return std::move(border_color(color)); }
  Element& rounded(float radius) &;
  Element&& rounded(float radius) && { return std::move(rounded(radius)); }
  Element& corner_radii(Corners radii) &;
  Element&& corner_radii(Corners radii) && { return std::move(corner_radii(radii)); }
  Element& shadow(std::vector<BoxShadow> shadows) &;
  Element&& shadow(std::vector<BoxShadow> shadows) && {
    return std::move(shadow(std::move(shadows)));
  }
  Element& bg(Hsla color) &;
  Element&& bg(Hsla color) && { return std::move(bg(color)); }
  Element& checkerboard(Hsla base, Hsla square, float size) &;
  Element&& checkerboard(Hsla base, Hsla square, float size) && {
    return std::move(checkerboard(base, square, size));
  }
  Element& opacity(float v) &;
  Element&& opacity(float v) && { return std::move(opacity(v)); }
  Element& overflow_hidden() &;
  Element&& overflow_hidden() && { return std::move(overflow_hidden()); }
  Element& overflow_x_hidden() &;
  Element&& overflow_x_hidden() && { return std::move(overflow_x_hidden()); }
  Element& overflow_y_scroll() &;
  Element&& overflow_y_scroll() && { return std::move(overflow_y_scroll()); }
  Element& overflow_x_scroll() &;
  Element&& overflow_x_scroll() && { return std::move(overflow_x_scroll()); }
  // Text style (inherited by descendants).
  Element& text_color(Hsla c) &;
  Element&& text_color(Hsla c) && { return std::move(text_color(c)); }
  Element& text_size(float v) &;
  Element&& text_size(float v) && { return std::move(text_size(v)); }
  Element& font_family(std::string_view f) &;
  Element&& font_family(std::string_view f) && { return std::move(font_family(f)); }
  Element& font_weight(uint16_t w) &;
  Element&& font_weight(uint16_t w) && { return std::move(font_weight(w)); }
  Element& line_height(float v) &;
  Element&& line_height(float v) && { return std::move(line_height(v)); }
  // Text content.
  Element& truncate() &;
  Element&& truncate() && { return std::move(truncate()); }
  Element& wrap_text() &;
  Element&& wrap_text() && { return std::move(wrap_text()); }
  // Icon content: turned clockwise by quarter turns (3 = a quarter turn back).
  Element& quarter_turns(int turns) &;
  Element&& quarter_turns(int turns) && { return std::move(quarter_turns(turns)); }
  // Pointer.
  Element& cursor(CursorStyle c) &;
  Element&& cursor(CursorStyle c) && { return std::move(cursor(c)); }
  Element& hover(StyleRefinement refine) &;
  Element&& hover(StyleRefinement refine) && { return std::move(hover(std::move(refine))); }
  Element& group(std::string_view name) &;
  Element&& group(std::string_view name) && { return std::move(group(name)); }
  Element& group_hover(std::string_view group, StyleRefinement refine) &;
  Element&& group_hover(std::string_view group, StyleRefinement refine) && {
    return std::move(group_hover(group, std::move(refine)));
  }
  Element& on_mouse_down(MouseButton button, MouseDownHandler handler) &;
  Element&& on_mouse_down(MouseButton button, MouseDownHandler handler) && {
    return std::move(on_mouse_down(button, std::move(handler)));
  }
  Element& on_mouse_up(MouseButton button, MouseUpHandler handler) &;
  Element&& on_mouse_up(MouseButton button, MouseUpHandler handler) && {
    return std::move(on_mouse_up(button, std::move(handler)));
  }
  Element& on_mouse_move(MouseMoveHandler handler) &;
  Element&& on_mouse_move(MouseMoveHandler handler) && {
    return std::move(on_mouse_move(std::move(handler)));
  }
  // A press caught in the capture phase, before any bubble listener (a control-click that must
  // win over the listeners of the elements inside).
  Element& capture_mouse_down(MouseButton button, MouseDownHandler handler) &;
  Element&& capture_mouse_down(MouseButton button, MouseDownHandler handler) && {
    return std::move(capture_mouse_down(button, std::move(handler)));
  }
  // Wheel events over the element; a listener that stops propagation keeps the window from
  // scrolling the containers under the pointer.
  Element& on_scroll_wheel(ScrollWheelHandler handler) &;
  Element&& on_scroll_wheel(ScrollWheelHandler handler) && {
    return std::move(on_scroll_wheel(std::move(handler)));
  }
  Element& capture_scroll_wheel(ScrollWheelHandler handler) &;
  Element&& capture_scroll_wheel(ScrollWheelHandler handler) && {
    return std::move(capture_scroll_wheel(std::move(handler)));
  }
  // The element's hitbox hides everything beneath it from the pointer (a modal backdrop):
  // elements under it get no presses, moves, wheels or hover.
  Element& block_mouse() &;
  Element&& block_mouse() && { return std::move(block_mouse()); }
  // A tooltip for the element, shown after the pointer rested on it (the element needs an id).
  Element& tooltip(TooltipBuilder build) &;
  Element&& tooltip(TooltipBuilder build) && { return std::move(tooltip(std::move(build))); }
  // Painted after every element that is not deferred, above them and outside their clips;
  // higher priorities paint later (on top), equal ones in tree order.
  Element& deferred(int priority) &;
  Element&& deferred(int priority) && { return std::move(deferred(priority)); }
  // Out of the flow, sized by its content, with its `corner` at the window point `at` and moved
  // inside the window with an 8-point margin (a card larger than the window is pinned to the
  // top-left margin).
  Element& anchored(Point at, Corner corner) &;
  Element&& anchored(Point at, Corner corner) && { return std::move(anchored(at, corner)); }
  // Where layout put it, but moved (with its subtree) inside the window with an 8-point margin:
  // a dropdown under a control near the window's edge.
  Element& snap_to_window() &;
  Element&& snap_to_window() && { return std::move(snap_to_window()); }
  // A scrolling element (with an id) whose position lives in `handle` (see
  // "gui/list/scroll_handle.h").
  Element& track_scroll(ScrollHandle handle) &;
  Element&& track_scroll(ScrollHandle handle) && {
    return std::move(track_scroll(std::move(handle)));
  }

  Style& style() { return style_; }
  const Style& style() const { return style_; }
  const std::optional<ElementId>& element_id() const { return id_; }
  const std::vector<Element>& child_list() const { return children_; }
  const Content& content() const { return content_; }
  Content& content() { return content_; }
  const std::vector<Listener>& listeners() const { return interaction().listeners; }
  const StyleRefinement& hover_style() const { return interaction().hover; }
  const std::string& group_name() const { return interaction().group; }
  const std::string& group_hover_name() const { return interaction().group_hover_name; }
  const StyleRefinement& group_hover_style() const { return interaction().group_hover; }
  bool blocks_mouse() const { return interaction().block_mouse; }
  const TooltipBuilder& tooltip_builder() const { return interaction().tooltip; }
  const std::optional<int>& defer_priority() const { return interaction().defer_priority; }
  const std::optional<Anchor>& anchor() const { return interaction().anchor; }
  bool snaps_to_window() const { return interaction().snap; }
  const std::optional<ScrollHandle>& scroll_handle() const { return interaction().scroll; }

  // Builders for the content kinds (see the free functions below).
  static Element with(Content content);
  // Hands the children over so that destruction can proceed without recursion.
  std::vector<Element> take_children_for_destruction();

 private:
  Style style_;
  std::optional<ElementId> id_;
  std::vector<Element> children_;
  Content content_;
  // Listeners and hover styles, kept apart: most elements have none, and a small element is
  // cheap to build and move on every frame.
  struct Interaction {
    std::vector<Listener> listeners;
    StyleRefinement hover;
    std::string group;
    std::string group_hover_name;
    StyleRefinement group_hover;
    bool block_mouse = false;
    TooltipBuilder tooltip;
    std::optional<int> defer_priority;
    std::optional<Anchor> anchor;
    bool snap = false;
    std::optional<ScrollHandle> scroll;
  };
  static const Interaction& no_interaction();
  const Interaction& interaction() const { return interaction_ ? *interaction_ : no_interaction(); }
  Interaction& interaction_mut();
  std::unique_ptr<Interaction> interaction_;
};

// Shorthands for lengths.
inline Length pt(float v) {
  return Length::points(v);
}
inline Length pct(float v) {
  return Length::percent(v);
}

// A box.
Element div();
// A text in the inherited text style.
Element text(std::string s);
// A text with styled runs (colour, weight) over byte ranges of it.
Element styled_text(std::string s, std::vector<TextRun> runs);
// An SVG icon of `size` points square, tinted with the text colour.
Element icon(std::string_view asset, float size);
// A decoded image (premultiplied), scaled to the element's box.
Element image(std::shared_ptr<const raster::Pixmap> pixmap);
// A custom element.
Element custom(std::shared_ptr<CustomElement> element);
// A view, rendered on every frame in which this tree is built.
Element view(std::shared_ptr<ViewHandle> handle);
// A view whose last tree is reused until the view is notified.
Element cached_view(std::shared_ptr<ViewHandle> handle);

}  // namespace pelm::gui
