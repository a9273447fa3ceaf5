// libFuzzer target over the message reader. No input may crash it; a message it reads must write
// a text that reads back to the same message and writes the same bytes again.
//   build/fuzz/libs/llm/llm_message_fuzz -max_len=4096
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/write.h"
#include "llm/chat/message_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm::llm;
  auto m = read_message(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!m) return 0;
  const std::string first = pelm::json::write(to_json(*m));
  auto back = read_message(first);
  if (!back || pelm::json::write(to_json(*back)) != first) std::abort();
  return 0;
}
