// The renderer as the text measurer of layouts, its builders and its font set.
#include <system_error>

#include "doc/layout/compute.h"
#include "render_soft/render/renderer.h"
#include "text/layout/block.h"
#include "text/layout/element_spec.h"
#include "text/layout/layout.h"

namespace pelm::soft {

// Like the other `with_` builders, it consumes the renderer it is called on and returns it by
// move, so calls chain on a temporary; a named renderer needs std::move.
Renderer Renderer::with_fonts(text::fonts::Fonts set) && {
  fonts_.emplace(std::move(set));
  return std::move(*this);
}

Renderer Renderer::with_base_dir(std::filesystem::path dir) && {
  images = media::ImageCache::make(std::move(dir));
  return std::move(*this);
}

// Replaces the whole image cache, as with_base_dir does, so the last of the two in a chain wins.
Renderer Renderer::with_confined_images(std::optional<std::filesystem::path> base,
                                        std::optional<std::filesystem::path> root) && {
  images = media::ImageCache::confined(std::move(base), std::move(root));
  return std::move(*this);
}

Renderer Renderer::with_styles(Styles s) && {
  styles.emplace(std::move(s));
  return std::move(*this);
}

Renderer Renderer::for_file(const std::filesystem::path& file) {
  Renderer r = Renderer().with_base_dir(file.parent_path());
  const std::filesystem::path dir = file.parent_path() / "Styles";
  std::error_code ec;
  // A missing folder is simply no styles, without a warning, because the error code is dropped and
  // the test is false.
  if (std::filesystem::is_directory(dir, ec)) {
    Styles s = Styles::load_dir(dir);
    // Load warnings move into the renderer's own set, which sorts them and drops repeats.
    for (std::string& w : s.warnings) r.warnings.insert(std::move(w));
    s.warnings.clear();
    r.styles.emplace(std::move(s));
  }
  return r;
}

// The bundled set is built on first use only, so a set given through with_fonts beforehand avoids
// that work.
text::fonts::Fonts& Renderer::fonts() {
  if (!fonts_) fonts_.emplace(text::fonts::Fonts::bundled());
  return *fonts_;
}

// Passes the renderer itself as the measurer, so compute can call back into the methods below.
doc::layout::Layout Renderer::layout(const doc::Document& page) {
  return doc::layout::compute(page, *this);
}

std::pair<double, double> Renderer::measure(const doc::Element& el, std::optional<double> width) {
  const auto* t = el.kind.get_if<doc::ElementKind::Text>();
  if (!t) return {0, 0};
  const Tokens tokens{styles ? &*styles : nullptr, {}};
  const text::TextSpec spec = text_spec(warnings, tokens, fonts(), el, *t->style, true);
  // Without a width there is no wrapping, and the 0 passed below merely fills the argument.
  const bool wrap = width && text::wrap_width(el, *width);
  return text::measure(fonts(), spec, wrap, width.value_or(0));
}

std::optional<double> Renderer::token_number(const doc::Bound<double>& value) {
  return num(warnings, Tokens{styles ? &*styles : nullptr, {}}, value);
}

std::optional<uint16_t> Renderer::token_weight(std::string_view name) {
  return named_weight(warnings, Tokens{styles ? &*styles : nullptr, {}}, name);
}

std::optional<double> Renderer::auto_line_height(const doc::Element& el) {
  const auto* t = el.kind.get_if<doc::ElementKind::Text>();
  if (!t) return std::nullopt;
  const Tokens tokens{styles ? &*styles : nullptr, {}};
  const text::TextSpec spec = text_spec(warnings, tokens, fonts(), el, *t->style, false);
  return text::auto_line_height(fonts(), spec);
}

}  // namespace pelm::soft
