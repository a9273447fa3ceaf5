// The hooks a session of the application runs on: the command set (`command::with_commands`)
// with settling, fitting of hug containers and the legacy fit (`structure::with_settling`).
// `Session::open` without hooks installs them; a test that needs a double replaces single hooks
// on a copy of this set, so every test runs the production road around its double.
//
//   Session s = Session::open(std::move(page), measurer);          // the standard hooks
//   auto h = std::make_shared<session::Hooks>(*editor::standard_hooks());
//   h->component_pass = my_double;
//   Session t = Session::open(std::move(other), measurer, h);
#pragma once

#include <memory>

#include "editor/session/session.h"

namespace pelm::editor {

// A fresh copy of the production hook set.
std::shared_ptr<session::Hooks> standard_hooks();

}  // namespace pelm::editor
