// libFuzzer target over the JSONC editor: any bytes go into parse, set and remove; whenever the
// text parses, an edit's result parses too and holds the member as asked.
//   build/fuzz/libs/mcp/jsonc_fuzz -max_len=4096
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/equal.h"
#include "mcp/jsonc/jsonc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm::mcp::jsonc;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!parse(text)) return 0;
  pelm::json::Value value = {{"command", "/bin/x"}, {"args", {"mcp-bridge"}}};
  if (auto r = set(text, {"mcpServers"}, "vyx", value)) {
    auto back = get(*r, {"mcpServers", "vyx"});
    if (!back || !*back || !pelm::json::equal(**back, value)) std::abort();
  }
  if (auto r = remove(text, {"mcpServers"}, "vyx"); r && *r) {
    auto back = get(**r, {"mcpServers", "vyx"});
    if (!back || *back) std::abort();
  }
  return 0;
}
