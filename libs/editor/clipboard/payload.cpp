#include "editor/clipboard/payload.h"

#include "doc/bl/print.h"
#include "editor/clipboard/rehome.h"
#include "editor/session/session.h"

namespace pelm::editor::clipboard {

std::vector<doc::Element> copy_roots(const session::Session& s, const session::SceneIndex& index,
                                     std::span<const uint64_t> nodes) {
  std::vector<doc::Element> out;
  out.reserve(nodes.size());
  for (uint64_t i : nodes) {
    const doc::Element* el = index.element(s.document, i);
    if (!el) continue;
    doc::Element copy = *el;
    if (copy.rare.stored() && !copy.rare->comments_before.empty())
      copy.rare.mut().comments_before.clear();
    const session::Node& n = index.nodes[i];
    const auto hug = s.layout.hug_offsets.find(n.id);
    const std::pair<double, double> own =
        hug == s.layout.hug_offsets.end() ? std::pair{0.0, 0.0} : hug->second;
    rehome(copy, n.world, doc::delta::IDENTITY, false, n.width, n.height, {-own.first, -own.second});
    out.push_back(std::move(copy));
  }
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
