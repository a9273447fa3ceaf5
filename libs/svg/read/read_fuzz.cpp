// libFuzzer target over the reader, with the fixed-advance text layout so that text nodes get
// glyphs and outline groups. No input may crash it, leak, or make it loop; whatever it accepts
// must dump, and every index in the tree must point inside it.
// Built only with clang and -DPELM_FUZZ=ON (see CMakeLists.txt):
//
//   build/svg-fuzz/libs/svg/svg_read_fuzz -max_len=8192 -timeout=10 libs/svg/testdata/oracle
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "svg/read/reader.h"
#include "svg/read/test_layout.h"
#include "svg/tree/dump.h"

namespace {

void check_indices(const pelm::svg::Tree& t) {
  using namespace pelm::svg;
  auto node_ok = [&](NodeId id) { return id.index < t.nodes.size(); };
  if (!node_ok(t.root) || !std::holds_alternative<Group>(t.node(t.root))) std::abort();
  for (const Node& n : t.nodes) {
    if (const Group* g = std::get_if<Group>(&n)) {
      for (NodeId c : g->children)
        if (!node_ok(c)) std::abort();
      if (g->clip_path && g->clip_path->index >= t.clip_paths.size()) std::abort();
      if (g->mask && g->mask->index >= t.masks.size()) std::abort();
    }
  }
  for (const ClipPath& c : t.clip_paths)
    if (!node_ok(c.root) || (c.clip_path && c.clip_path->index >= t.clip_paths.size()))
      std::abort();
  for (const Mask& m : t.masks)
    if (!node_ok(m.root) || (m.mask && m.mask->index >= t.masks.size())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const pelm::svg::Options options = [] {
    pelm::svg::Options o;
    o.text_layout = std::make_shared<pelm::svg::FixedAdvanceLayout>();
    return o;
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = pelm::svg::read(text, options);
  if (tree) {
    check_indices(*tree);
    if (pelm::svg::dump(*tree).empty()) std::abort();
  }
  return 0;
}
