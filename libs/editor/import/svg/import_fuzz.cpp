// libFuzzer target over the SVG import with the bundled font set (three faces), so texts are laid
// out and converted. No input may crash it, leak or hang it; whatever imports must list each
// warning once and print as Blueprint.
// Built only with clang and -DPELM_FUZZ=ON; libstdc++ 12 needs the concepts macro raised for
// clang before 19:
//
//   cmake --preset dev -B build/svg-import-fuzz -DCMAKE_CXX_COMPILER=clang++ -DPELM_FUZZ=ON \
//     -DCMAKE_CXX_FLAGS="-Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L"
//   cmake --build build/svg-import-fuzz --target svg_import_fuzz -j4
//   build/svg-import-fuzz/libs/editor/svg_import_fuzz -max_len=16384 -timeout=20 \
//     libs/svg/testdata/oracle
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "doc/bl/print.h"
#include "doc/model/document.h"
#include "editor/import/svg/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const auto fonts = [] { return text::fonts::Fonts::bundled(); };
  auto result = editor::import::import(bytes, "Fuzz", fonts);
  if (!result) {
    if (result.error().empty()) std::abort();
    return 0;
  }
  std::vector<std::string> sorted = result->warnings;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) std::abort();
  doc::Document page;
  page.roots.push_back(std::move(result->element));
  if (doc::bl::print(page).empty()) std::abort();
  return 0;
}
