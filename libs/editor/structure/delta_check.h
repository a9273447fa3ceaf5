// The delta self-check: on every settle it compares the deltas sent with what a full diff of the
// page states gives, records the first mismatch as text and never raises it. Its owner installs
// one in `Session::delta_check` and reads `first_error`.
//
//   s.delta_check = std::make_unique<session::DeltaCheck>(structure::delta_check_of(s));
//   ...
//   EXPECT_FALSE(s.delta_check->first_error);
#pragma once

#include <span>

#include "doc/delta/delta.h"
#include "doc/layout/results.h"
#include "doc/model/document.h"
#include "editor/session/held.h"
#include "editor/session/session.h"

namespace pelm::editor::structure {

// A check starting from the session's page and layout as they are now.
session::DeltaCheck delta_check_of(const session::Session& s);

// Compares `sent` with the expected deltas (the full scene when `sent` starts with Clear, else
// the diff from the remembered page), records the first mismatch, then remembers the page.
void check_settled(session::DeltaCheck& check, const doc::Document& doc,
                   const doc::layout::Layout& layout, std::span<const doc::delta::Delta> sent);

}  // namespace pelm::editor::structure
