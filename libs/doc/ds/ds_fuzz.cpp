// libFuzzer target for design-system files: any bytes go through the lexer, the recovering and
// the strict parser, and the colour conversions, which must neither crash nor disagree.
//
// Built only with clang and -DPELM_FUZZ=ON (see sources.cmake):
//   CXX=clang++-16 cmake -B build/ds-fuzz -G Ninja -DPELM_FUZZ=ON -DPELM_SANITIZE=ON
//   cmake --build build/ds-fuzz --target ds_fuzz
//   build/ds-fuzz/libs/doc/ds_fuzz -max_total_time=300 libs/doc/ds/testdata
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "doc/ds/color.h"
#include "doc/ds/lexer.h"
#include "doc/ds/parse.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelm::doc::ds;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  Lexed lexed = lex(text);
  require(!lexed.tokens.empty() && lexed.tokens.back().kind.is<Kind::Eof>());
  size_t previous_end = 0;
  for (const Tok& t : lexed.tokens) {
    require(t.start >= previous_end && t.start <= t.end && t.end <= size);
    previous_end = t.end;
  }

  ParseOutcome all = parse_recovering(text);
  auto strict = parse(text);
  require(strict.has_value() == all.errors.empty());
  for (size_t i = 1; i < all.errors.size(); ++i)
    require(all.errors[i - 1].line <= all.errors[i].line);

  // The same bytes as colour arithmetic input: no conversion may reach undefined behaviour.
  if (size >= 3 * sizeof(double)) {
    Oklch o;
    std::memcpy(&o.l, data, sizeof(double));
    std::memcpy(&o.c, data + 8, sizeof(double));
    std::memcpy(&o.h, data + 16, sizeof(double));
    (void)color::oklch_to_color(o);
    (void)color::oklch_to_color_fitted(o);
    (void)color::ramp_stop(o, 200);
    (void)color::ramp_stop(o, 900);
  }
  return 0;
}
