// Element ids as the tools read and print them: 16 lower-case hex digits out; in, one leading
// "#" and blanks around the id are allowed.
//
//   util::parse_id(" #00a3f1c29b7e4d10 ")   // the same id as "00a3f1c29b7e4d10"
//   util::id_str(id)                        // "00a3f1c29b7e4d10"
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "doc/model/id.h"

namespace pelm::agent::util {

std::string id_str(doc::Id id);
std::optional<doc::Id> parse_id(std::string_view text);

}  // namespace pelm::agent::util
