// The parsed SVG document before resolution: the XML tree, elements by id, the style sheets and
// the cascaded declarations of every element. `prepare` also refuses, before anything is
// resolved, a document that nests too deeply or whose `use` references would expand it past the
// node limit.
//
//   std::expected<Document, Error> doc = prepare(svg_text);
//   pugi::xml_node target = doc->by_id("shape");
//   for (const Specified& s : doc->specified(element)) ... s.prop, s.value ...
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <pugixml.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/flat_map.h"
#include "svg/internal/css.h"
#include "svg/internal/props.h"
#include "svg/read/reader.h"

namespace pelm::svg::internal {

struct PtrHash {
  size_t operator()(uintptr_t p) const {
    uint64_t z = p + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return size_t(z ^ (z >> 31));
  }
};

inline uintptr_t key_of(pugi::xml_node n) {
  return reinterpret_cast<uintptr_t>(n.internal_object());
}

// One cascaded declaration: later entries of an element override earlier ones.
struct Specified {
  Prop prop;
  std::string_view value;
};

// The element's local name without a namespace prefix ("svg:rect" -> "rect").
std::string_view local_name(pugi::xml_node n);
// The target of an `href` or `xlink:href` attribute ("#id" -> "id"); empty when none.
std::string_view href_id(pugi::xml_node n);

class Document {
 public:
  pugi::xml_node root() const { return root_; }
  // The element with this id (the first in document order), or a null node.
  pugi::xml_node by_id(std::string_view id) const;
  std::span<const Specified> specified(pugi::xml_node n) const;
  size_t element_count() const { return decl_begin_.empty() ? 0 : decl_begin_.size() - 1; }
  // Whether the element lies outside the SVG namespace (it is not drawn).
  bool foreign(pugi::xml_node n) const;
  // The start, mid and end marker ids that apply to the element (its own declarations over those
  // of its ancestors in the text); empty where none.
  std::array<std::string_view, 3> markers_of(pugi::xml_node n) const;
  // The same by the element's index in document order (as `prepare` numbers them).
  std::span<const Specified> specified_at(uint32_t index) const {
    return std::span<const Specified>(decls_).subspan(decl_begin_[index],
                                                      decl_begin_[index + 1] - decl_begin_[index]);
  }
  const std::array<std::string_view, 3>& markers_at(uint32_t index) const {
    return marker_sets_[marker_set_[index]];
  }

 private:
  friend std::expected<std::unique_ptr<Document>, Error> prepare(std::string_view text);

  pugi::xml_document xml_;
  pugi::xml_node root_;
  std::vector<std::pair<std::string_view, pugi::xml_node>> ids_;  // sorted by id
  StyleSheet sheet_;
  base::FlatMap<uintptr_t, uint32_t, PtrHash> element_index_;
  std::vector<uint32_t> decl_begin_;  // per element index, plus one past the end
  std::vector<Specified> decls_;
  std::vector<uint32_t> marker_set_;  // per element index; 0: no markers
  std::vector<bool> foreign_;         // per element index
  bool any_foreign_ = false;
  std::vector<std::array<std::string_view, 3>> marker_sets_{{}};
};

std::expected<std::unique_ptr<Document>, Error> prepare(std::string_view text);

}  // namespace pelm::svg::internal
