// Test support for the command tests: a session on the application's hooks (the real command
// set over the real settle and fitting), and the page's printed text.
//
//   command::testing::Fixture f(page);
//   auto u = f.run(command::Command{command::Rename{"Card", id}});
//   EXPECT_EQ(f.print(), before);
#pragma once

#include <memory>
#include <string>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "doc/layout/compute.h"
#include "doc/layout/test_pages.h"
#include "editor/command/execute.h"
#include "editor/structure/standard_hooks.h"

namespace pelm::editor::command::testing {

struct Fixture {
  session::Session s;

  explicit Fixture(doc::Document page)
      : s(session::Session::open(std::move(page),
                                 std::make_shared<doc::layout::testing::FakeMeasurer>())) {}

  session::EditorResult<session::Update> run(Command c) { return s.execute(wrap(std::move(c))); }
  // Replaces the legacy fit with none, for oracles of one command's own geometry: on a page
  // with hug groups stored without a position, the fit before each command can also move
  // elements the command does not reach.
  void without_legacy_fit() {
    auto h = std::make_shared<session::Hooks>(*s.hooks);
    h->fit_legacy = nullptr;
    s.hooks = std::move(h);
  }
  // Replaces both fits with none: hug containers are not refitted around what a command moved.
  void without_fitting() {
    without_legacy_fit();
    auto h = std::make_shared<session::Hooks>(*s.hooks);
    h->fit_touched = nullptr;
    s.hooks = std::move(h);
  }
  std::string print() const { return doc::bl::print(s.document); }
  const doc::Element* find(doc::Id id) const {
    const auto i = s.index.get(id);
    return i ? s.index.element(s.document, *i) : nullptr;
  }
};

// The page of a Blueprint text; the text must read.
inline doc::Document read(std::string_view text) {
  auto page = doc::bl::parse(text);
  return page ? std::move(*page) : doc::Document{};
}

}  // namespace pelm::editor::command::testing
