// The token names a change to a few tokens can reach: the tokens themselves, the scales they lie
// in, every name under those, and every token whose value mentions a reached name, followed
// until nothing more is reached. A restamp limited to layers bound to reached names gives the
// same page as one over every bound layer.
//
//   props::NameTest reached = props::reached_by(s.design_systems, {"opacity.hot"});
//   props::Basis b = props::make_basis(s, reached);   // only layers bound to a reached name
//
// The answer errs on the generous side: a word in a value that could name a reached token
// counts as a reference, and a name that lies over or under a reached one is reached too.
#pragma once

#include <string>
#include <vector>

#include "editor/props/token_query.h"

namespace pelm::editor::props {

// The names a change to `changed` reaches, read from the sheets as they are now (their
// references, their scales).
NameTest reached_by(const session::DesignSystems& ds, std::vector<std::string> changed);

}  // namespace pelm::editor::props
