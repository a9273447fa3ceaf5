#include "agent/util/clip.h"

namespace pelm::agent::util {

namespace {

// The byte offset after `count` characters, or npos when the text has fewer. A stray
// continuation byte counts with the character before it.
size_t offset_after(std::string_view text, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return i;
    ++seen;
  }
  return std::string_view::npos;
}

}  // namespace

std::string clip(std::string_view text, size_t max) {
  if (offset_after(text, max) == std::string_view::npos) return std::string(text);
  if (max == 0) return "\xE2\x80\xA6";
  std::string out(text.substr(0, offset_after(text, max - 1)));
  out += "\xE2\x80\xA6";
  return out;
}

}  // namespace pelm::agent::util
