/*
 * Trims by whole Unicode code points, but changes and compares case for ASCII letters only.
 */
#include "text/internal/strings.h"

#include "text/edit/segment.h"
#include "text/edit/utf8.h"

namespace pelm::text::internal {

// Returns a view into s, so the caller's text must outlive it. Text that is all white space gives
// an empty view.
std::string_view trim_white_space(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e) {
    auto [c, n] = utf8::decode(s, b);
    if (!is_white_space(c)) break;
    b += n;
  }
  while (e > b) {
    size_t p = utf8::prev_start(s, e);
    if (!is_white_space(utf8::decode(s, p).c)) break;
    e = p;
  }
  return s.substr(b, e - b);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // Bytes of multi-byte UTF-8 characters fall outside A to Z and stay intact.
  for (auto& ch : out) ch = static_cast<char>((ch >= 'A' && ch <= 'Z') ? ch + 32 : ch);
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace pelm::text::internal
