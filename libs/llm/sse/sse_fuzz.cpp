// libFuzzer target over the event-stream reader. No input may crash it, and the events must not
// depend on where the body is split: the first byte of the input chooses a split point.
//   build/fuzz/libs/llm/llm_sse_fuzz -max_len=4096
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "llm/sse/sse_parser.h"

namespace {

std::vector<pelm::llm::SseEvent> run(std::string_view body, size_t split) {
  pelm::llm::SseParser p;
  std::vector<pelm::llm::SseEvent> out;
  if (!p.feed(body.substr(0, split), out) || !p.feed(body.substr(split), out) || !p.finish(out)) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t split = data[0] % (body.size() + 1);
  if (run(body, split) != run(body, body.size())) std::abort();
  return 0;
}
