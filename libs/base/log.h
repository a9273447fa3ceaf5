// Log lines on standard error, with the process's prefix.
//
//   pelm::base::log_line("opened 3 pages");      // "pelm-app: opened 3 pages"
//   pelm::base::log_warning("font not found");   // "pelm-app: warning: font not found"
#pragma once

#include <string>
#include <string_view>

namespace pelm::base {

inline constexpr std::string_view LOG_PREFIX = "pelm-app: ";
inline constexpr std::string_view WARNING_PREFIX = "pelm-app: warning: ";

// The line as it is written, without the trailing line feed.
std::string log_text(std::string_view message);
std::string warning_text(std::string_view message);

// Writes the whole line in one call so that lines from several threads do not interleave.
void log_line(std::string_view message);
void log_warning(std::string_view message);

}  // namespace pelm::base
