// libFuzzer target for what other programs put on the clipboard: the file-list, UTF-8 and
// private-entry decoders on arbitrary bytes. Decoded paths are absolute and survive encoding
// again; repaired text is valid UTF-8 and stays as it is when repaired again; a private entry
// that decodes (its texts repaired) survives encoding and decoding again. Built only with clang and -DPELM_FUZZ=ON:
//   cmake -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DPELM_FUZZ=ON
//   cmake --build build/fuzz --target clipboard_codec_fuzz
//   build/fuzz/libs/platform/clipboard_codec_fuzz -max_total_time=600
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/clipboard/clipboard_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm::platform;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> paths = decode_uri_list(bytes);
  for (const std::string& p : paths) {
    if (p.empty() || p[0] != '/') std::abort();
  }
  if (decode_uri_list(encode_uri_list(paths)) != paths) std::abort();

  std::string text = valid_utf8(bytes);
  if (valid_utf8(text) != text) std::abort();

  if (auto entry = decode_private(bytes)) {
    if (decode_private(encode_private(*entry)) != entry) std::abort();
  }
  return 0;
}
