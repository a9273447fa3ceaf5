// Round-trip checks of a Blueprint page: the verbatim trip (an unedited page prints back byte for
// byte, carriage returns before line feeds aside) and the canonical trip (with every element and
// the header marked changed, the printed page reads back to an equal document). Used by the
// `bl_roundtrip` tool, the corpus tests and the fuzz target.
//
//   if (auto fault = pelm::doc::bl::check_round_trip(text)) std::cout << fault->to_string();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "doc/model/document.h"

namespace pelm::doc::bl {

struct RoundTripFault {
  std::string stage;  // "read", "verbatim", "canonical read" or "canonical"
  uint64_t line = 0;  // 1-based line of the first difference (or of the read error)
  std::string expected;
  std::string actual;

  // "verbatim: line 3\n  expected: ...\n  actual:   ..."
  std::string to_string() const;
};

// Nothing when both trips hold.
std::optional<RoundTripFault> check_round_trip(std::string_view text);

// Marks every element edited (through the edit hook, with no change) and drops the header's
// retained lines, so that the whole page prints canonically.
void mark_all_edited(Document& doc);

}  // namespace pelm::doc::bl
