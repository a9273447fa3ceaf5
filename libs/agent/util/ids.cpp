/*
 * Prints ids and reads them back, leaving the digits to doc::Id::parse.
 */
#include "agent/util/ids.h"

#include "agent/util/internal/trim.h"

namespace pelm::agent::util {

std::string id_str(doc::Id id) { return id.to_string(); }

std::optional<doc::Id> parse_id(std::string_view text) {
  text = internal::trim(text);
  // Not trimmed again, so "# 00a3f1c29b7e4d10" fails.
  if (text.starts_with('#')) text.remove_prefix(1);
  return doc::Id::parse(text);
}

}  // namespace pelm::agent::util
