// libFuzzer target over the design file reader. No input may crash it; a container it reads must
// print, and the printed text must read back to the same container (bodies with the one "\n"
// that printing adds). Built only with -DPELM_FUZZ=ON and clang (see project/sources.cmake):
//
//   build/h28-fuzz/libs/editor/project_container_fuzz -max_len=4096
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "editor/project/container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm::editor::project;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)container::is_container(text);
  auto c = container::parse(text, "Design");
  if (!c) return 0;
  auto printed = container::print(*c, "Design.vyx");
  if (!printed) return 0;  // a bare page with a header-like line cannot be wrapped; refused
  auto back = container::parse(*printed, "Design");
  if (!back) {
    std::fprintf(stderr, "printed container does not read back: %s\n", back.error().c_str());
    std::abort();
  }
  Container want = *c;
  if (printed->starts_with("vyx:v1") && container::is_container(*printed)) {
    for (Section& s : want.sections)
      if (s.body.empty() || s.body.back() != '\n') s.body += '\n';
  } else {
    want.current.reset();
    want.sections[0].id.reset();
  }
  if (!(*back == want)) {
    std::fprintf(stderr, "container changed on a print and read\n");
    std::abort();
  }
  auto again = container::print(*back, "Design.vyx");
  if (!again || *again != *printed) {
    std::fprintf(stderr, "second print differs\n");
    std::abort();
  }
  return 0;
}
