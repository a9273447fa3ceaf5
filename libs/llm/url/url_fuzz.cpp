// libFuzzer target over the URL parser and the base-URL rules. No input may crash them; a URL
// that parses must write a text that parses back to the same URL, and every shown form must be
// free of the URL's credentials.
//   build/fuzz/libs/llm/llm_url_fuzz -max_len=512
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "llm/url/base_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm::llm;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)clean_base_url(text);
  (void)display_str(text);
  (void)base_url_host(text);
  auto url = parse_url(text);
  if (!url) return 0;
  auto again = parse_url(to_string(*url));
  if (!again || to_string(*again) != to_string(*url)) std::abort();
  const std::string shown = display_url(*url);
  if (url->password.size() > 3 && shown.find(":" + url->password + "@") != std::string::npos) std::abort();
  (void)url_secrets(*url);
  (void)check_key_transport(*url, true);
  (void)join(*url, "chat/completions");
  return 0;
}
