// Random page pairs: a scene fed the full page and then the diff to an edited page equals a
// fresh scene fed the edited page, and both agree with the reference receiver.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>

#include "doc/delta/appearance.h"
#include "doc/delta/diff.h"
#include "doc/delta/testing/gen.h"
#include "doc/delta/testing/mirror.h"
#include "engine/log/log.h"
#include "engine/paths/element_paths.h"
#include "engine/paths/path_look.h"
#include "engine/scene/scene.h"
#include "engine/testing/scene_checks.h"

namespace pelm::engine {
namespace {

using namespace doc::delta;
namespace dt = doc::delta::testing;

// Plays the workers: answers every queued job.
void answer_jobs(Scene& scene, Log& log) {
  // The temporary list lives for the whole loop, while the scene's own list is empty from the
  // start.
  for (const LayoutJob& job : std::exchange(scene.layout_jobs, {})) {
    const auto& style = *job.payload->kind.get_if<doc::ElementKindCases::Text>()->style;
    // The result is not checked: a batch may queue several jobs for one element, and the scene
    // refuses all but the one it still waits for.
    scene.set_text(job.slot, job.version, TextLook::create(*job.payload, style, scene.fonts, log));
  }
  for (const PathsJob& job : std::exchange(scene.paths_jobs, {})) {
    // No node waits for an expired job, so its paths are not built.
    if (job.token.expired()) continue;
    scene.set_paths(job.slot, job.version, element_paths(*job.payload, log));
  }
}

// Applies a batch in which no delta may be refused, checking the tree after each one. Jobs are
// answered only after the last delta, so the tree must also be sound while looks are pending.
void apply_all(Scene& scene, const std::vector<Delta>& deltas, Log& log) {
  for (const Delta& d : deltas) {
    ASSERT_FALSE(scene.apply(d, log).is<Applied::Ignored>()) << (log.entries().empty() ? "" : log.entries().back());
    engine::testing::expect_tree_sound(scene);
  }
  answer_jobs(scene, log);
}

// Lists the scene in the form of the reference receiver, parents before children and siblings in
// order. An explicit stack replaces recursion; siblings are pushed last to first, so the first is
// popped first.
std::vector<dt::MirrorEntry> entries_of(const Scene& s) {
  std::vector<dt::MirrorEntry> out;
  std::vector<std::pair<uint32_t, uint32_t>> stack;  // slot, index
  for (size_t i = s.roots.size(); i-- > 0;) stack.emplace_back(s.roots[i], uint32_t(i));
  while (!stack.empty()) {
    auto [slot, index] = stack.back();
    stack.pop_back();
    const Node& n = *s.node(slot);
    ElementPayload p = *n.payload;
    // A transform delta changes the node but not its shared payload, so the payload's own matrix
    // may be out of date.
    p.matrix = n.transform;
    std::optional<doc::Id> parent;
    if (n.parent) parent = s.node(*n.parent)->id;
    out.push_back(dt::MirrorEntry{n.id, parent, index, std::move(p)});
    for (size_t i = n.children.size(); i-- > 0;) stack.emplace_back(n.children[i], uint32_t(i));
  }
  return out;
}

// Everything a look holds apart from key values, as comparable text.
std::string look_text(const Look& l) {
  std::string out;
  // Writing the bits rather than the decimal value keeps 0 and -0 apart and lets a NaN equal
  // itself.
  auto num = [&](double v) { out += std::to_string(std::bit_cast<uint64_t>(v)) + ","; };
  num(l.w);
  num(l.h);
  num(l.opacity);
  num(l.reach);
  for (double r : l.radii) num(r);
  // These lists enter by their length only; the primitives are also written out one by one below.
  out += std::to_string(l.prims.size()) + "/" + std::to_string(l.images.size()) + "/" +
         std::to_string(l.inners.size()) + "/" + std::to_string(l.gradients.size()) + "/" +
         std::to_string(l.glass.size()) + "/" + std::to_string(l.filters.size()) + "/" +
         std::to_string(l.layers) + "/" + std::to_string(l.blend) + "/" +
         std::to_string(int(l.klass)) + "/" + std::to_string(l.shape_arg) + "/";
  // Text, paths and token enter as present or absent, since their addresses differ between any two
  // scenes.
  for (bool b : {l.sized, l.hidden, l.clip, l.isolate, l.text_pending, l.paths_pending,
                 l.connector, l.has_effects, l.backdrop, l.text.has_value(), l.path_look != nullptr,
                 l.paths_token != nullptr})
    out += b ? '1' : '0';
  for (const Prim& p : l.prims) {
    for (float f : p.outer) num(f);
    for (float f : p.color) num(f);
    out += std::to_string(p.kind) + ":" + std::to_string(p.shape) + ";";
  }
  if (l.text) out += "t" + std::to_string(l.text->groups.size()) + ":" + std::to_string(l.text->layout->glyphs.size());
  // The key enters as it is, so equal paths must get equal keys in both scenes.
  if (l.path_look) out += "p" + std::to_string(l.path_look->key);
  return out;
}

// Holds what must not depend on how the scene was reached. Elements are named by id, because slots
// and look key values follow the order of past deltas.
struct Summary {
  std::map<uint64_t, std::string> by_id;  // id → parent, children, transform, appearance, look
  std::vector<uint64_t> roots;
  std::map<uint64_t, uint64_t> group;  // id → smallest id sharing its look key
};

// Takes two passes, since the group of an element is known only once every element sharing its key
// has been seen.
Summary summarize(const Scene& s) {
  Summary out;
  std::map<uint64_t, uint64_t> first_of_key;
  for (const auto& [id, slot] : s.ids) {
    const Node& n = *s.node(slot);
    auto [it, fresh] = first_of_key.try_emplace(n.look.look_key, id.value);
    // The map is walked in a seeded order, so the smallest id is taken rather than the first met:
    // if 4, 2 and 9 share a key, all three get group 2.
    if (!fresh) it->second = std::min(it->second, id.value);
  }
  for (const auto& [id, slot] : s.ids) {
    const Node& n = *s.node(slot);
    std::string t = n.parent ? s.node(*n.parent)->id.to_string() : "root";
    t += "|";
    for (uint32_t c : n.children) t += s.node(c)->id.to_string() + ",";
    t += "|";
    for (double m : n.transform) t += std::to_string(std::bit_cast<uint64_t>(m)) + ",";
    const Bytes look = appearance(*n.payload);
    // Built from iterators, so zero bytes inside the appearance do not cut the string short.
    t += "|" + std::string(look.begin(), look.end()) + "|" + look_text(n.look);
    out.by_id[id.value] = std::move(t);
    out.group[id.value] = first_of_key.at(n.look.look_key);
  }
  for (uint32_t r : s.roots) out.roots.push_back(s.node(r)->id.value);
  return out;
}

// Each seed makes one page and three rounds of edits. The incremental scene and the mirror get the
// same deltas, while the fresh scene sees only the final page, so anything left behind by an
// earlier round shows up as a difference.
TEST(SceneProperty, DeltasGiveTheSceneOfAFreshLoad) {
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    dt::Rng rng{seed};
    const dt::Page old_page = dt::random_page(rng, 12 + rng.below(40));
    dt::Page page = old_page;
    Scene incremental;
    Log log;
    dt::SceneMirror mirror;
    const std::vector<Delta> first = full_scene(page.doc, page.layout);
    apply_all(incremental, first, log);
    ASSERT_TRUE(mirror.apply(first));
    for (int step = 0; step < 3; ++step) {
      dt::Page next = dt::edit_page(rng, page, 1 + rng.below(6));
      // The difference is taken from the page the scene already holds; `page` then moves on, so
      // that the next round starts from the right base.
      const std::vector<Delta> d = diff(page.doc, page.layout, next.doc, next.layout);
      apply_all(incremental, d, log);
      ASSERT_TRUE(mirror.apply(d));
      page = std::move(next);
    }
    Scene fresh;
    apply_all(fresh, full_scene(page.doc, page.layout), log);
    // Comparing both scenes with the mirror also catches a mistake that they share, which
    // comparing them with each other would not.
    EXPECT_EQ(entries_of(incremental), mirror.entries());
    EXPECT_EQ(entries_of(fresh), mirror.entries());
    const Summary a = summarize(incremental), b = summarize(fresh);
    EXPECT_EQ(a.roots, b.roots);
    ASSERT_EQ(a.by_id.size(), b.by_id.size());
    for (const auto& [id, text] : a.by_id) EXPECT_EQ(text, b.by_id.at(id)) << doc::Id{id}.to_string();
    // The keys themselves differ, because the edited scene has handed out more of them. What must
    // agree is which elements share one.
    EXPECT_EQ(a.group, b.group);
  }
}

}  // namespace
}  // namespace pelm::engine
