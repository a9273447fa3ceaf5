// The laid-out text of a text element, made once per render and shared by drawing and bounds.
//
//   std::shared_ptr<const text::TextLayout> l = text_layout(cx, warnings, element, w, h);
//   std::optional<text::InkBox> ink = l ? text::TextLayout::ink_bounds(l->glyphs) : std::nullopt;
#pragma once

#include <memory>

#include "doc/model/element.h"
#include "render_soft/render/cx.h"
#include "render_soft/render/warnings.h"
#include "text/layout/layout.h"

namespace pelm::soft {

// The element's text laid out in its w × h box (cached in `cx` by id); none for other kinds or
// when the render has no font set.
std::shared_ptr<const text::TextLayout> text_layout(Cx& cx, Warnings& warnings,
                                                    const doc::Element& element, double w,
                                                    double h);

}  // namespace pelm::soft
