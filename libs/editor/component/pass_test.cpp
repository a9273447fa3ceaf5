// The component pass through the real command driver: edits of masters reach their instances,
// edits of mirrors become overrides, renames and deletes of masters follow into instances, and
// each command with its consequences undoes byte for byte.
#include "editor/component/pass.h"

#include <gtest/gtest.h>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "doc/layout/test_pages.h"
#include "editor/command/execute.h"
#include "editor/command/testing/fixture.h"
#include "editor/component/cats.h"
#include "editor/component/data.h"
#include "editor/component/structure.h"
#include "editor/session/session.h"
#include "editor/structure/standard_hooks.h"

namespace pelm::editor::component {
namespace {

using doc::Id;
using K = doc::ElementKind;

struct Page {
  session::Session s;

  explicit Page(std::string_view text)
      : s(session::Session::open(command::testing::read(text),
                                 std::make_shared<doc::layout::testing::FakeMeasurer>(),
                                 with_components(editor::standard_hooks()))) {}

  session::EditorResult<session::Update> run(command::Command c) { return s.execute(command::wrap(std::move(c))); }
  std::string print() const { return doc::bl::print(s.document); }
  const doc::Element* find(uint64_t id) const {
    const auto i = s.index.get(Id{id});
    return i ? s.index.element(s.document, *i) : nullptr;
  }
  // The first mirror of master layer `layer` under `inst`.
  const doc::Element* mirror(uint64_t inst, uint64_t layer) const {
    const doc::Element* out = nullptr;
    if (const doc::Element* i = find(inst))
      i->walk([&](const doc::Element& e) {
        if (!out && mref_id(e) == Id{layer}) out = &e;
      });
    return out;
  }
  void resize(uint64_t id, double w) {
    auto r = run(command::Command{command::SetSize{Id{id}, w, w}});
    ASSERT_TRUE(r) << r.error().message();
  }
};

const char* const BUTTON =
    "bp:v1\n---\n"
    "0000000000000001 fr s(100,40) comp \"Button\"\n"
    "  0000000000000002 r s(10,10) f(#ff0000)\n"
    "0000000000000003 inst(0000000000000001) p(200,0)\n"
    "0000000000000004 inst(Button) p(400,0) \"Button\"\n";

bool same_size(const doc::Element* a, const doc::Element* b) { return a && b && a->size == b->size; }

TEST(ComponentPass, MasterEditReachesInstancesAndUndoesExactly) {
  Page p(BUTTON);
  const std::string before = p.print();
  p.resize(2, 36);
  const std::string after = p.print();
  for (uint64_t inst : {3, 4}) {
    ASSERT_TRUE(p.mirror(inst, 2)) << inst << "\n" << after;
    EXPECT_TRUE(same_size(p.mirror(inst, 2), p.find(2)));
    EXPECT_TRUE(instance_of(*p.find(inst))->embedded);
  }
  ASSERT_TRUE(p.s.undo());
  EXPECT_EQ(p.print(), before);
  ASSERT_TRUE(p.s.redo());
  EXPECT_EQ(p.print(), after);
}

TEST(ComponentPass, MirrorEditBecomesAnOverrideThatTheMasterKeepsOff) {
  Page p(BUTTON);
  p.resize(2, 36);  // embeds both instances
  const Id mirror = p.mirror(3, 2)->id;
  p.resize(mirror.value, 35);
  EXPECT_TRUE(overridden(*p.mirror(3, 2)).has(Category::LayoutBehavior));
  p.resize(2, 45);
  EXPECT_FALSE(same_size(p.mirror(3, 2), p.find(2)));
  EXPECT_TRUE(same_size(p.mirror(4, 2), p.find(2)));
}

TEST(ComponentPass, RenamingAnInstanceRecordsName) {
  Page p(BUTTON);
  p.resize(2, 36);
  ASSERT_TRUE(p.run(command::Command{command::Rename{"Mine", Id{3}}}));
  EXPECT_TRUE(overridden(*p.find(3)).has(Category::Name));
}

struct RenameCase {
  const char* label;
  std::string extra;                // rows added to the page
  std::optional<std::string> name;  // the master's new name
  std::string want_target;          // how instance 4 names its master afterwards
  std::optional<std::string> want_name;
};

std::string target_of(const doc::Element& el) {
  const doc::Target& t = instance_of(el)->master;
  if (const auto* w = t.get_if<doc::Target::Word>()) return "word " + w->word;
  if (const auto* n = t.get_if<doc::Target::Name>()) return "name " + n->name;
  if (const auto* i = t.get_if<doc::Target::Id>()) return "id " + std::to_string(i->id.value);
  return "?";
}

TEST(ComponentPass, MasterRenamesFollowIntoInstances) {
  const RenameCase cases[] = {
      {"plain", "", "Primary", "name Primary", "Primary"},
      {"taken", "0000000000000009 fr comp \"Primary\"\n", "Primary", "id 1", "Primary"},
      {"earlier", "", "Primary", "word Button", "Button"},
      {"removed", "", std::nullopt, "id 1", std::nullopt},
  };
  for (const RenameCase& c : cases) {
    std::string page = BUTTON;
    // The extra rows come before the master, so that their names answer first.
    if (std::string_view(c.label) == "earlier")
      page.insert(page.find("0000000000000001"), "0000000000000008 fr comp \"Button\"\n");
    page.insert(page.find("0000000000000001"), c.extra);
    Page p(page);
    ASSERT_TRUE(p.run(command::Command{command::Rename{c.name, Id{1}}})) << c.label;
    const doc::Element* inst = p.find(4);
    ASSERT_TRUE(inst) << c.label;
    EXPECT_EQ(target_of(*inst), c.want_target) << c.label;
    const std::optional<std::string> name = inst->name ? std::optional<std::string>(std::string(*inst->name)) : std::nullopt;
    EXPECT_EQ(name, c.want_name) << c.label;
  }
}

TEST(ComponentPass, OverriddenNameStaysOnRename) {
  Page p(BUTTON);
  p.resize(2, 36);
  ASSERT_TRUE(p.run(command::Command{command::Rename{"Button", Id{4}}}));  // same text: nothing to record
  doc::Element* inst = p.s.live(Id{4});
  inst->edit([](doc::Element& e) { with_overrides(e, Cats{Category::Name}); });
  ASSERT_TRUE(p.run(command::Command{command::Rename{"Primary", Id{1}}}));
  EXPECT_EQ(std::string_view(*p.find(4)->name), "Button");
}

TEST(ComponentPass, DeletingAMasterDetachesItsInstances) {
  Page p(BUTTON);
  p.resize(2, 36);
  const std::string embedded = p.print();
  ASSERT_TRUE(p.run(command::Command{command::Delete{{Id{1}}}}));
  for (uint64_t inst : {3, 4}) {
    const doc::Element* el = p.find(inst);
    ASSERT_TRUE(el);
    EXPECT_TRUE(el->kind.is<K::Frame>()) << p.print();
    ASSERT_EQ(el->children.size(), 1u);
    EXPECT_FALSE(component_of(el->children[0]).mref);
  }
  ASSERT_TRUE(p.s.undo());
  EXPECT_EQ(p.print(), embedded);
}

TEST(ComponentPass, CyclicInstancesAreLeftAsStored) {
  const char* const page =
      "bp:v1\n---\n"
      "0000000000000001 fr comp \"A\"\n"
      "  0000000000000002 r f(#ff0000)\n"
      "  0000000000000003 inst(0000000000000005)\n"
      "0000000000000005 fr comp \"B\"\n"
      "  0000000000000006 inst(0000000000000001)\n";
  Page p(page);
  EXPECT_TRUE(p.s.notice.has_value());
  const std::string before = p.print();
  p.resize(2, 36);
  // Both instances lie in components their masters depend on: neither is expanded.
  EXPECT_TRUE(p.find(3)->children.empty());
  EXPECT_TRUE(p.find(6)->children.empty());
  ASSERT_TRUE(p.s.undo());
  EXPECT_EQ(p.print(), before);
}

TEST(ComponentPass, PageWithoutComponentsIsSkipped) {
  Page p("bp:v1\n---\n0000000000000001 r s(10,10) f(#ff0000)\n");
  p.s.component_queue.clear();
  p.resize(1, 68);
  EXPECT_TRUE(p.s.component_queue.empty());
  EXPECT_TRUE(p.s.paint_only.empty());
}

// A chain of masters, each holding an instance of the one before; the last has an instance.
std::string chain(int n) {
  std::string out = "bp:v1\n---\n";
  char id[17];
  auto hex = [&](uint64_t v) {
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(v));
    return std::string(id);
  };
  out += hex(1) + " fr comp \"C1\"\n  " + hex(2) + " r f(#ff0000)\n";
  for (int i = 2; i <= n; ++i)
    out += hex(10 * i) + " fr comp \"C" + std::to_string(i) + "\"\n  " + hex(10 * i + 1) + " inst(" +
           hex(i == 2 ? 1 : 10 * (i - 1)) + ")\n";
  out += hex(9999) + " inst(" + hex(10 * n) + ")\n";
  return out;
}

// The layer at the bottom of the last instance, or none while it is not expanded that deep.
std::optional<doc::Element> deepest(const Page& p) {
  const doc::Element* e = p.find(9999);
  while (e && !e->children.empty()) e = &e->children[0];
  if (!e || !e->kind.is<K::Rect>()) return std::nullopt;
  return *e;
}

TEST(ComponentPass, LongChainsCatchUpOnTheNextCommand) {
  Page p(chain(40));
  p.resize(2, 36);
  // 32 iterations do not reach the end of 40 levels; what is left waits in the queue.
  EXPECT_FALSE(p.s.component_queue.empty());
  p.resize(p.find(20)->id.value, 36);  // any later command
  const auto last = deepest(p);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->size, p.find(2)->size);
}

}  // namespace
}  // namespace pelm::editor::component
