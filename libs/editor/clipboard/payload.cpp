/*
 * Produces the text that a copy puts on the clipboard, by two routes that must agree. One
 * deep-copies the roots and prints them as a document; the other prints from the page and clones
 * only each root's own row. Both prepare a root through the same helper, so its placement and
 * comments cannot differ between them.
 */
#include "editor/clipboard/payload.h"

#include "doc/bl/print.h"
#include "editor/clipboard/rehome.h"
#include "editor/session/session.h"

namespace pelm::editor::clipboard {

namespace {

// The copied root: the element (its subtree when `deep`) without the comments above its row,
// re-homed to the top level.
doc::Element copied_root(const session::Session& s, const session::SceneIndex& index, uint64_t i,
                         const doc::Element& el, bool deep) {
  doc::Element copy = deep ? el : el.shallow_clone();
  // Tests through the read-only view first, so mut() is called only when there are comments to
  // drop.
  if (copy.rare.stored() && !copy.rare->comments_before.empty())
    copy.rare.mut().comments_before.clear();
  const session::Node& n = index.nodes[i];
  const auto hug = s.layout.hug_offsets.find(n.id);
  const std::pair<double, double> own =
      hug == s.layout.hug_offsets.end() ? std::pair{0.0, 0.0} : hug->second;
  // The hug offset goes in negated, to take the shift between box and stored position back out.
  rehome(copy, n.world, doc::delta::IDENTITY, false, n.width, n.height, {-own.first, -own.second});
  return copy;
}

}  // namespace

std::vector<doc::Element> copy_roots(const session::Session& s, const session::SceneIndex& index,
                                     std::span<const uint64_t> nodes) {
  std::vector<doc::Element> out;
  out.reserve(nodes.size());
  for (uint64_t i : nodes)
    if (const doc::Element* el = index.element(s.document, i))
      out.push_back(copied_root(s, index, i, *el, true));
  return out;
}

std::optional<std::string> print_copied(const session::Session& s, const session::SceneIndex& index,
                                        std::span<const uint64_t> nodes) {
  constexpr std::string_view END = "bp:end\n";
  doc::Document empty;
  empty.has_end = true;
  std::string out = doc::bl::print(empty);
  // Relies on the printer ending an empty page with exactly this marker; it is added back after
  // the rows.
  out.resize(out.size() - END.size());  // the rows go before the end marker
  bool any = false;
  for (uint64_t i : nodes) {
    const doc::Element* el = index.element(s.document, i);
    if (!el) continue;
    any = true;
    // The shallow clone prints the root's row alone. Its children follow from the page at depth 1,
    // the indentation they would have under a deep copy.
    doc::bl::print_element(copied_root(s, index, i, *el, false), 0, out);
    for (const doc::Element& child : el->children) doc::bl::print_element(child, 1, out);
  }
  if (!any) return std::nullopt;
  out += END;
  return out;
}

std::optional<std::string> print_copy(std::vector<doc::Element> roots) {
  if (roots.empty()) return std::nullopt;
  doc::Document doc;
  doc.roots = std::move(roots);
  doc.has_end = true;
  return doc::bl::print(doc);
}

}  // namespace pelm::editor::clipboard
