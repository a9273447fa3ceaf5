// Test support for the command tests: a session running the real command set over the real
// settle (without fitting), and the page's printed text.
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
#include "editor/structure/settle.h"

namespace pelm::editor::command::testing {

// The session's real settle, without fitting: command tests see exactly what each command does.
inline session::Hooks settling() {
  session::Hooks h;
  h.settle_with = structure::with_settling(std::make_shared<session::Hooks>())->settle_with;
  return h;
}

struct Fixture {
  session::Session s;

  explicit Fixture(doc::Document page)
      : s(session::Session::open(std::move(page),
                                 std::make_shared<doc::layout::testing::FakeMeasurer>(),
                                 with_commands(settling()))) {}

  session::EditorResult<session::Update> run(Command c) { return s.execute(wrap(std::move(c))); }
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
