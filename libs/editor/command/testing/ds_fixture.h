// Test support for the design-system commands: a session with sheets installed, a small page
// with plain and branded layers, and a runner for refusals that checks a refused command left the
// sheets, the page, the selection, the journal and the pending follow-ups as they were.
//
//   DsFixture f({{"default", "ds:v1\nopacity.half: 50%\n"}});
//   ASSERT_TRUE(f.ds(DsCommand{DsCommand::Rename{"opacity.half", "opacity.mid"}}));
//   EXPECT_EQ(f.refused(DsCommand{DsCommand::Duplicate{"nope"}}), "unknown token $nope");
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "editor/command/testing/fixture.h"
#include "editor/session/design_systems.h"

namespace pelm::editor::command::testing {

using Sheets = std::vector<std::pair<std::string, std::string>>;

// Rect 1 (40×20, a blue fill, opacity 0.5); frame 2 in the design system "brand" holding rect 3;
// text 4.
inline doc::Document ds_page() {
  using doc::Element;
  using doc::ElementKind;
  using doc::Id;
  const auto rect = [](uint64_t id) {
    Element e(Id{id}, ElementKind::Rect{});
    e.size = doc::Size{doc::Dim::Fixed{40}, doc::Dim::Fixed{20}, std::nullopt};
    e.opacity = doc::Bound<double>{0.5, std::nullopt};
    e.fills.push_back(doc::FillLayer{
        .id = Id{0x100 + id},
        .paint = doc::Paint::Solid{doc::ColorSpec::Hex{doc::Color{0, 0, 255, 255}}, std::nullopt}});
    return e;
  };
  doc::Document page;
  page.roots.push_back(rect(1));
  Element frame(Id{2}, ElementKind::Frame{});
  frame.size = doc::Size{doc::Dim::Fixed{200}, doc::Dim::Fixed{200}, std::nullopt};
  frame.rare.mut().ds = doc::DsBinding{"brand", {}};
  frame.children.push_back(rect(3));
  page.roots.push_back(std::move(frame));
  page.roots.push_back(Element(Id{4}, ElementKind::Text{doc::TextStyle{.content = "hi"}}));
  return page;
}

inline void install(session::Session& s, const Sheets& sheets) {
  std::vector<std::pair<std::string, std::optional<std::string>>> files;
  for (const auto& [n, t] : sheets) files.emplace_back(n, t);
  auto ds = session::DesignSystems{}.with_files(files);
  ASSERT_TRUE(ds.has_value()) << ds.error();
  s.set_design_systems(std::move(*ds));
}

struct DsFixture : Fixture {
  explicit DsFixture(const Sheets& sheets, doc::Document page = ds_page()) : Fixture(std::move(page)) {
    install(s, sheets);
  }

  session::EditorResult<session::Update> ds(DsCommand c) { return run(Command{DesignSystem{std::move(c)}}); }
  Sheets sheets() const { return s.design_systems.texts(); }
  const std::string& sheet(const std::string& name) const {
    static const std::string NONE = "<none>";
    const std::string* t = s.design_systems.text(name);
    return t ? *t : NONE;
  }
  // Binds a property of layers to a token (one undo step of its own).
  void bind(std::vector<doc::Id> ids, props::PropPath path, std::string token) {
    auto r = run(Command{ApplyToken{std::move(ids), std::move(token), path}});
    ASSERT_TRUE(r.has_value()) << r.error().message();
  }

  // Runs a command that must be refused and answers its message.
  std::string refused(DsCommand c) {
    const Sheets sheets_before = sheets();
    const std::string page_before = print();
    const auto selection_before = s.selection.ids;
    const size_t undo_before = s.journal.undo_stack.size();
    const size_t followed_before = s.followed.size();
    auto r = ds(std::move(c));
    EXPECT_FALSE(r.has_value());
    EXPECT_EQ(sheets(), sheets_before);
    EXPECT_EQ(print(), page_before);
    EXPECT_EQ(s.selection.ids, selection_before);
    EXPECT_EQ(s.journal.undo_stack.size(), undo_before);
    EXPECT_EQ(s.followed.size(), followed_before);
    EXPECT_TRUE(s.ds_follow.empty());
    return r ? std::string("<applied>") : r.error().message();
  }
};

}  // namespace pelm::editor::command::testing
