// libFuzzer target over the manifest reader. No input may crash it; a manifest it reads must
// write and read back to the same manifest. Built only with -DPELM_FUZZ=ON and clang (see
// project/sources.cmake):
//
//   build/h28-fuzz/libs/editor/project_manifest_fuzz -max_len=4096
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "editor/project/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm::editor::project;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = Manifest::parse(text);
  if (!m) return 0;
  const std::string json = Manifest::to_json(*m);
  auto back = Manifest::parse(json);
  if (!back || !(*back == *m) || Manifest::to_json(*back) != json) {
    std::fprintf(stderr, "manifest changed on a write and read:\n%s\n", json.c_str());
    std::abort();
  }
  return 0;
}
