/*
 * Lays out a text element's content in its box on the first request and hands the same shared
 * layout to later requests with the same element id.
 */
#include "render_soft/render/text_layout.h"

#include "render_soft/styles/tokens.h"
#include "text/layout/block.h"

namespace pelm::soft {

std::shared_ptr<const text::TextLayout> text_layout(Cx& cx, Warnings& warnings,
                                                    const doc::Element& el, double w, double h) {
  const auto* t = el.kind.get_if<doc::ElementKind::Text>();
  if (!t || !cx.fonts) return nullptr;
  // A hit ignores `w` and `h`, so an id keeps the box of its first call.
  if (auto it = cx.texts.find(el.id); it != cx.texts.end()) return it->second;
  const Tokens tokens{cx.styles, {}};
  const text::TextSpec spec = text_spec(warnings, tokens, *cx.fonts, el, *t->style, true);
  auto layout =
      std::make_shared<const text::TextLayout>(text::layout_in_box(*cx.fonts, el, spec, w, h));
  cx.texts.emplace(el.id, layout);
  return layout;
}

}  // namespace pelm::soft
