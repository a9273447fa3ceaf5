// Names the calling thread by its role ("engine-render", "agent-files", ...), so that debuggers,
// profilers and crash reports show it. Linux keeps at most 15 bytes; longer names are cut at a
// UTF-8 character boundary.
//
//   std::jthread t([] { pelm::base::set_thread_name("pelm-fonts"); ... });
#pragma once

#include <string>
#include <string_view>

namespace pelm::base {

void set_thread_name(std::string_view name);

// The calling thread's name as the system holds it (empty if it cannot be read).
std::string thread_name();

}  // namespace pelm::base
