// Text layouts shared by the bounds, the operands and the text writer, and the seams of the
// text and stroke writers.
#include "export/svg/writer.h"
#include "render_soft/styles/tokens.h"
#include "text/layout/block.h"

namespace pelm::exporter::svg {

std::shared_ptr<const Laid> W::text_layout(const doc::Element& el, const doc::TextStyle& style,
                                           const Scope& scope, double w, double h) {
  if (auto it = text_layouts.find(el.id); it != text_layouts.end()) return it->second;
  text::fonts::Fonts& fonts = source.renderer.fonts();
  const soft::Tokens tokens{source.styles ? &*source.styles : nullptr,
                            scope ? *scope : doc::ds::DsScope{}};
  // Numbers and weights resolve as `W::num` does; the text engine's own warnings are collected.
  text::TextSpec spec = soft::text_spec(warnings, tokens, fonts, el, style, true);
  auto laid = std::make_shared<Laid>(Laid{text::layout_in_box(fonts, el, spec, w, h), std::move(spec)});
  text_layouts.emplace(el.id, laid);
  return laid;
}

void W::text(std::string&, const doc::Element&, const Affine&, const Scope&, double, double) {
  deferred.insert("text");
}

}  // namespace pelm::exporter::svg
