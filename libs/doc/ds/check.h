// Checks of a design system: its lowering warnings, then problems of its statements (grammar
// version, mode keys, references to undefined tokens, values that do not fit a token's type,
// record fields typography does not have, text seeds that cannot be used), then reference cycles.
// Each finding is a diagnostic with a message, a line and a halts flag; those with the flag stop
// the design system from being used as written.
//
//   for (const DsDiagnostic& d : check::diagnostics(ds)) show(d.text(), d.halts);
//   std::vector<DsWarning> stop = ds.halts();   // only the halting ones (doc/ds/model.h)
//
// Only the last row of each token name is examined (except the transform keys of scales), and
// one missing reference is reported once per token.
#pragma once

#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/ds/catalog.h"
#include "doc/ds/model.h"

namespace pelm::doc::ds::check {

// Every diagnostic of the design system, in the order above.
std::vector<DsDiagnostic> diagnostics(const DesignSystem& ds);

// Appends the diagnostics of one mode key of the token `name` (with `halts` on those about
// undeclared axes and values).
//   mode_key(out, true, 3, "color.bg", ModeKey::Pair{"density", "compact"}, {})
//   // "`color.bg` is keyed by `density.compact` but no mode axis `density` is declared"
void mode_key(std::vector<DsDiagnostic>& out, bool halts, size_t line, std::string_view name,
              const ModeKey& key, std::span<const ModeAxis> axes);

// (token name, reference) pairs already reported in one run.
using Reported = std::set<std::pair<std::string, std::string>, std::less<>>;

// Appends a diagnostic for every dotted word inside the value that the catalog does not define,
// once per (token, reference) pair.
void refs(std::vector<DsDiagnostic>& out, Reported& reported, const Catalog& catalog, size_t line,
          std::string_view name, const Value& value);

}  // namespace pelm::doc::ds::check
