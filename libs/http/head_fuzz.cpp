// libFuzzer target over the request framing: any bytes go through the head parser and, when a
// head is found, through the chunked decoder; a head's length never exceeds the input, and the
// decoder never claims more bytes than it was given.
//   build/fuzz/libs/http/http_head_fuzz -max_len=70000
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/chunked.h"
#include "http/head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm::http;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  HeadResult r = parse_head(bytes, HeadLimits{});
  if (r.status == Parse::fault && r.fault < 400) std::abort();
  if (r.status != Parse::done) return 0;
  if (r.consumed > size) std::abort();
  ChunkedDecoder d;
  std::string body;
  size_t used = 0;
  d.decode(bytes.substr(r.consumed), used, body);
  if (used > size - r.consumed || body.size() > used) std::abort();
  return 0;
}
