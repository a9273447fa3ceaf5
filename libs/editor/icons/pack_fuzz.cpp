// libFuzzer target for the icon pack reader: `Pack::from_bytes` on the input as a zlib stream and
// `Pack::from_text` on it as a pack text. A pack that parses must keep every drawing inside its
// text, resolve its own names and give sources for its drawings. Built only with clang and
// -DPELM_FUZZ=ON:
//   cmake -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DPELM_FUZZ=ON
//   cmake --build build/fuzz --target icons_pack_fuzz
//   build/fuzz/libs/editor/icons_pack_fuzz -max_total_time=600
#include <cstdint>
#include <cstdlib>
#include <string>

#include "editor/icons/library.h"

namespace {

using namespace pelm::editor::icons;

// `utf8`: the text passed the reader's UTF-8 check, so every drawing lies on character boundaries.
void check(const Pack& pack, bool utf8) {
  if (pack.text.size() > kMaxPackText || pack.styles.empty() || pack.styles.size() > kMaxStyles)
    std::abort();
  for (const Icon& icon : pack.icons) {
    for (const Drawing& d : icon.glyphs) {
      if (d.style >= pack.styles.size() || d.start >= d.end || d.end > pack.text.size())
        std::abort();
    }
  }
  std::vector<Pack> packs;
  packs.push_back(pack);
  const Library lib = Library::make(std::move(packs));
  for (const auto& [name, index] : lib.packs[0].names) {
    if (index >= lib.packs[0].icons.size()) std::abort();
    const auto glyph = lib.resolve(IconRef::make(lib.packs[0].id, "", name));
    if (!lib.packs[0].icons[index].glyphs.empty() && !glyph) std::abort();
    if (glyph && !lib.source(*glyph, 2.0) && utf8) std::abort();
  }
  (void)lib.search("a b", {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto pack = Pack::from_bytes({data, size})) check(*pack, true);
  if (auto pack = Pack::from_text(std::string(reinterpret_cast<const char*>(data), size)))
    check(*pack, false);
  return 0;
}
