// The resolution walk that turns a prepared document into a `Tree`. It keeps an explicit work
// list: entering an element computes its style and makes its nodes, then schedules its children
// and a finishing step (clip paths and masks, which may need the bounding box of what the
// children made). Content that is referenced (clip paths, masks) is resolved by pushing its own
// walk onto the same list. Styles live on a stack that is cut back when an element finishes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "svg/internal/document.h"
#include "svg/internal/style.h"
#include "svg/read/reader.h"
#include "svg/tree/tree.h"

namespace pelm::svg::internal {

enum class Mode : uint8_t { Normal, Clip };

// Where an element's nodes go and what it inherits.
struct Ctx {
  uint32_t style = 0;  // index on the style stack
  NodeId parent;       // group the element's nodes are appended to
  Transform abs;       // the parent group's absolute transform
  uint32_t depth = 0;  // element instances from the root, `use` targets included
  uint32_t chain = 0;  // link of the `use` chain this element is instantiated through (0: none)
  Viewport vp;
  Mode mode = Mode::Normal;
  // What `context-fill` and `context-stroke` paint here: an entry of the resolver's contexts
  // (0: none, inside neither a marker nor a `use`).
  uint32_t context = 0;
};

struct Work {
  enum class Kind : uint8_t { Enter, Finish, ContentDone } kind = Kind::Enter;
  pugi::xml_node el;
  Ctx ctx;
  NodeId group;             // Finish: the element's group
  uint32_t style_mark = 0;  // Finish, ContentDone: the style stack size to cut back to
};

struct ResolvedGradient;
struct TextContent;

// A bounding box worked out only when something asks for it (object-bounding-box units).
class LazyBox {
 public:
  LazyBox() = default;
  explicit LazyBox(std::function<std::optional<Rect>()> fn) : fn_(std::move(fn)) {}
  const std::optional<Rect>& get() const {
    if (!done_ && fn_) box_ = fn_();
    done_ = true;
    return box_;
  }

 private:
  std::function<std::optional<Rect>()> fn_;
  mutable bool done_ = false;
  mutable std::optional<Rect> box_;
};

class Resolver {
 public:
  Resolver(const Document& doc, const Options& options);
  ~Resolver();
  std::expected<Tree, Error> run();

 private:
  // reader.cpp: the walk.
  void enter(const Work& w);
  void finish(const Work& w);
  void push_children(pugi::xml_node first, const Ctx& ctx, bool only_first_allowed);
  bool enter_use(pugi::xml_node el, const Ctx& ctx, uint32_t style);
  void enter_viewport(pugi::xml_node el, pugi::xml_node size_from, const Ctx& ctx, uint32_t style,
                      const Transform& outer);
  void enter_shape(pugi::xml_node el, std::string_view name, const Ctx& ctx, uint32_t style);
  void enter_image(pugi::xml_node el, const Ctx& ctx, uint32_t style);
  std::optional<NodeId> add_node(Node node, NodeId parent);
  // A group for an element that needs one (a transform, opacity, clip, mask, filter, blend or
  // isolation), scheduling its finishing step; `force` makes one regardless. None when the
  // transform is not finite (the content is hidden).
  std::optional<Ctx> open_group(pugi::xml_node el, const Ctx& ctx, uint32_t style,
                                const Transform& ts, bool force);
  uint32_t push_style(const Style& s);
  Style style_chain(pugi::xml_node el) const;
  bool in_use_chain(const Ctx& ctx, pugi::xml_node use, pugi::xml_node target) const;
  void fail(std::string message);

  // refs.cpp: paints, clip paths, masks.
  std::optional<Fill> fill_of(const Style& s, const LazyBox& bbox, const Viewport& vp,
                              uint32_t context);
  std::optional<Stroke> stroke_of(const Style& s, const LazyBox& bbox, const Viewport& vp,
                                  uint32_t context);
  std::optional<std::pair<Paint, float>> paint_of(const PaintSpec& spec, float opacity,
                                                  const Style& s, const LazyBox& bbox,
                                                  const Viewport& vp, uint32_t context);
  // A new context entry from the fill and stroke of an element styled `s` (a marked shape or a
  // `use`); its index.
  uint32_t push_context(const Style& s, const LazyBox& bbox, const Viewport& vp, uint32_t context);
  const ResolvedGradient* gradient(pugi::xml_node el);
  // What a clip path or mask reference comes to: set it, drop it (a cycle), or hide the element
  // (object-bounding-box units on an element without a box, or a transform that is not finite).
  enum class RefState : uint8_t { Ready, Drop, Hide };
  RefState clip_of(pugi::xml_node clip_el, const LazyBox& bbox, std::optional<ClipPathId>* out);
  RefState mask_of(pugi::xml_node mask_el, const LazyBox& bbox, const Viewport& vp,
                   std::optional<MaskId>* out);
  std::optional<Rect> bbox_of(NodeId group) const;
  // A detached root group for the content of a clip path or mask, whose walk is scheduled.
  std::optional<NodeId> start_content(pugi::xml_node el, Mode mode, const Transform& root_ts);
  NodeId synthetic_clip_root(const Rect& r);

  // text.cpp.
  void enter_text(pugi::xml_node el, const Ctx& ctx, uint32_t style);
  void collect_text(pugi::xml_node el, const Ctx& ctx, uint32_t style, TextContent& out);
  // A span styled by `s`; paints in object-bounding-box units use `box`.
  TextSpan span_of(const Style& s, const Ctx& ctx, const LazyBox& box);
  // The text's outline group from the outlines of its laid-out spans.
  void add_outline(Text& text, std::vector<PathData> outlines);
  // markers.cpp.
  // `arc_pieces`: the verbs that continue an arc (see parse_path_data), whose start is no
  // vertex. `ctx.context` is the marked shape's context entry.
  void add_markers(pugi::xml_node el, const PathData& data, const std::vector<size_t>& arc_pieces,
                   const Ctx& ctx, const Style& s);

  const Document& doc_;
  const Options& options_;
  Tree tree_;
  std::vector<Style> styles_;
  std::vector<Work> work_;
  struct ChainLink {
    pugi::xml_node use;
    pugi::xml_node target;
    uint32_t parent;
  };
  std::vector<ChainLink> chains_{ChainLink{}};
  std::optional<Error> error_;
  // The fill and stroke paints (paint and its own opacity) of context elements.
  struct ContextPaint {
    std::optional<std::pair<Paint, float>> fill, stroke;
  };
  std::vector<ContextPaint> contexts_{ContextPaint{}};

  // Clip paths: content roots by element (the content does not depend on the user), entries by
  // element and bounding box. Masks: entries by element and bounding box, each with its content.
  using RefKey = std::tuple<uintptr_t, float, float, float, float>;
  base::FlatMap<uintptr_t, uint32_t, PtrHash> clip_roots_;
  std::map<RefKey, uint32_t> clip_ids_;
  std::map<RefKey, uint32_t> mask_ids_;
  std::vector<uintptr_t> open_refs_;  // clip paths and masks whose content is being walked
  base::FlatMap<uintptr_t, uint32_t, PtrHash> gradient_index_;
  std::vector<std::unique_ptr<ResolvedGradient>> gradients_;
};

}  // namespace pelm::svg::internal
