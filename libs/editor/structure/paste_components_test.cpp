// The clipboard's component seams, driven by doubles that do what the component rules say:
// copy tags instances whose masters stay behind with the page, paste onto that page untags
// them, pasted elements lose the links they cannot keep, and no master may receive an
// instance of itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "editor/command/testing/fixture.h"
#include "editor/session/kind.h"
#include "editor/structure/clipboard.h"

namespace pelm::editor::structure {
namespace {

using command::testing::Fixture;
using command::testing::read;

doc::Instance* instance_of(doc::Element& e) {
  auto* i = e.kind.get_if<doc::ElementKind::Instance>();
  return i ? &*i->instance : nullptr;
}

// The file stem of a page reference, lower-cased, without ".vyx", ".bl" or ".design".
std::string stem(std::string s) {
  for (std::string_view ext : {".vyx", ".bl", ".design"})
    if (s.size() > ext.size() && s.ends_with(ext)) s.resize(s.size() - ext.size());
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

void install_doubles(Fixture& f, std::string page_ref) {
  auto h = std::make_shared<session::Hooks>(*f.s.hooks);
  h->tag_copied = [](const session::Session&, std::vector<doc::Element>& roots,
                     std::string_view ref) {
    std::set<doc::Id> copied;
    doc::walk_all(std::span<const doc::Element>(roots),
                  [&](const doc::Element& e) { copied.insert(e.id); });
    doc::walk_all_mut(std::span<doc::Element>(roots), [&](doc::Element& e) {
      doc::Instance* i = instance_of(e);
      const auto* m = i ? i->master.get_if<doc::Target::Id>() : nullptr;
      if (m && !copied.contains(m->id))
        e.edit([&](doc::Element& x) { instance_of(x)->canvas = std::string(ref); });
    });
  };
  h->untag_pasted = [](std::vector<doc::Element>& roots, std::string_view ref) {
    doc::walk_all_mut(std::span<doc::Element>(roots), [&](doc::Element& e) {
      doc::Instance* i = instance_of(e);
      if (i && i->canvas && stem(*i->canvas) == stem(std::string(ref)))
        e.edit([](doc::Element& x) { instance_of(x)->canvas.reset(); });
    });
  };
  h->unlink_pasted = [](doc::Element& root) {
    root.walk_mut([](doc::Element& e) {
      if (!e.rare.stored() || !e.rare->component.stored()) return;
      e.edit([](doc::Element& x) {
        doc::ComponentProps& c = x.rare.mut().component.mut();
        c.mref.reset();
        c.ov.reset();
        c.slot = false;
      });
    });
  };
  h->master_of = [](const session::Session& s,
                    const doc::Element& inst) -> std::optional<uint64_t> {
    const auto* i = inst.kind.get_if<doc::ElementKind::Instance>();
    const auto* m = i ? i->instance->master.get_if<doc::Target::Id>() : nullptr;
    return m ? s.index.get(m->id) : std::nullopt;
  };
  h->would_cycle = [](const session::Session& s, uint64_t master, std::optional<uint64_t> parent) {
    return parent && *parent >= master && *parent < s.index.nodes[master].end;
  };
  f.s.hooks = h;
  f.s.page_ref = std::move(page_ref);
}

const char* const PAGE =
    "bp:v1\n---\n"
    "0000000000000001 fr s(100,100) comp \"Button\"\n"
    "  0000000000000002 fr s(50,50)\n"
    "0000000000000003 inst(0000000000000001) s(100,100) p(200,0)\n"
    "0000000000000004 r s(10,10) slot mref(#label,fills) ov[fills]\n";

TEST(PasteComponents, InstancesTaggedWithTheirPageComeBackLocalOnThatPage) {
  Fixture src(read(PAGE));
  install_doubles(src, "Home.vyx");
  src.s.selection.set(doc::Id{3});
  const std::string text = *copy(src.s);
  EXPECT_NE(text.find("canvas(Home.vyx)"), std::string::npos) << text;

  const std::pair<std::string, std::optional<std::string>> pages[] = {
      {"home", std::nullopt},     // the same page, named without case and extension
      {"Other.vyx", "Home.vyx"},  // another page keeps the link to Home
  };
  for (const auto& [ref, canvas] : pages) {
    Fixture dst(read("bp:v1\n---\n"));
    install_doubles(dst, ref);
    ASSERT_TRUE(paste(dst.s, text, std::nullopt));
    doc::Element* pasted = dst.s.live(dst.s.selection.ids.at(0));
    ASSERT_TRUE(pasted);
    EXPECT_EQ(instance_of(*pasted)->canvas, canvas) << ref;
  }
}

TEST(PasteComponents, PastedElementsDropTheLinksTheyCannotKeep) {
  Fixture f(read(PAGE));
  install_doubles(f, "Home");
  f.s.selection.set(doc::Id{4});
  ASSERT_TRUE(paste(f.s, *copy(f.s), std::nullopt));
  const doc::Element* pasted = f.find(f.s.selection.ids.at(0));
  ASSERT_TRUE(pasted);
  EXPECT_FALSE(pasted->rare->component->mref);
  EXPECT_FALSE(pasted->rare->component->ov);
  EXPECT_FALSE(pasted->rare->component->slot);
  EXPECT_TRUE(f.find(doc::Id{4})->rare->component->mref);  // the original keeps its links
}

TEST(PasteComponents, AMasterCannotReceiveAnInstanceOfItself) {
  Fixture f(read(PAGE));
  install_doubles(f, "Home");
  f.s.selection.set(doc::Id{3});
  const std::string text = *copy(f.s);
  const std::string before = f.print();
  f.s.selection.set(doc::Id{2});  // a frame inside the master
  auto r = paste(f.s, text, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "a component cannot contain an instance of itself");
  EXPECT_EQ(f.print(), before);
  // Outside the master the same paste is fine.
  f.s.selection.set(std::vector<doc::Id>{});
  EXPECT_TRUE(paste(f.s, text, std::nullopt));
}

}  // namespace
}  // namespace pelm::editor::structure
