#include "text/edit/case_map.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>

#include "text/edit/segment.h"
#include "text/edit/utf8.h"

namespace pelm::text {
namespace {

// Appends the full case mapping of one character, converted from UTF-16.
void append_mapped(std::string& out, char32_t c, bool upper) {
  if (c < 0x80) {
    char ch = static_cast<char>(c);
    if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    if (!upper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    out.push_back(ch);
    return;
  }
  UChar src[2];
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
  UChar dst[16];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = upper ? u_strToUpper(dst, 16, src, src_len, "", &err)
                    : u_strToLower(dst, 16, src, src_len, "", &err);
  if (U_FAILURE(err) || n > 16) {
    utf8::append(out, c);
    return;
  }
  for (int32_t i = 0; i < n;) {
    UChar32 m;
    U16_NEXT_UNSAFE(dst, i, m);
    utf8::append(out, static_cast<char32_t>(m));
  }
}

bool title_alphabetic(char32_t c) {
  if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

// Appends the transformed form of `c`; `word_start` is the Title state before it.
void append_cased(std::string& out, char32_t c, doc::TextCase kase, bool word_start) {
  switch (kase) {
    case doc::TextCase::Upper:
      append_mapped(out, c, true);
      return;
    case doc::TextCase::Lower:
      append_mapped(out, c, false);
      return;
    case doc::TextCase::Title:
      if (word_start && title_alphabetic(c)) {
        append_mapped(out, c, true);
      } else {
        utf8::append(out, c);
      }
      return;
    case doc::TextCase::Unchanged:
      break;
  }
  utf8::append(out, c);
}

}  // namespace

std::string apply_case(std::string_view text, doc::TextCase kase) {
  if (kase == doc::TextCase::Unchanged) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  bool word_start = true;
  for (size_t i = 0; i < text.size();) {
    auto [c, n] = utf8::decode(text, i);
    if (c == 0xFFFD && n == 1) {
      out.push_back(text[i]);  // keep a malformed byte as it is, so lengths stay aligned
    } else {
      append_cased(out, c, kase, word_start);
    }
    word_start = is_white_space(c);
    i += n;
  }
  return out;
}

CaseMap CaseMap::make(std::string_view source, doc::TextCase kase) {
  CaseMap map;
  if (kase == doc::TextCase::Unchanged) return map;
  std::string scratch;
  bool changed = false;
  bool word_start = true;
  size_t display = 0;
  map.pairs_.reserve(source.size() + 1);
  for (size_t i = 0; i < source.size();) {
    auto [c, n] = utf8::decode(source, i);
    scratch.clear();
    if (c == 0xFFFD && n == 1) {
      scratch.push_back(source[i]);
    } else {
      append_cased(scratch, c, kase, word_start);
    }
    map.pairs_.emplace_back(i, display);
    display += scratch.size();
    // One character for one character of the same length keeps offsets equal; anything else
    // (also "ß" -> "SS", same bytes but two characters) needs the map so that no offset lands
    // inside a character on the other side.
    changed = changed || scratch.size() != n || utf8::decode(scratch, 0).len != scratch.size();
    word_start = is_white_space(c);
    i += n;
  }
  map.pairs_.emplace_back(source.size(), display);
  if (!changed) map.pairs_.clear();
  return map;
}

size_t CaseMap::display_offset(size_t source) const {
  if (pairs_.empty()) return source;
  auto it = std::upper_bound(pairs_.begin(), pairs_.end(), source,
                             [](size_t v, const auto& p) { return v < p.first; });
  if (it == pairs_.begin()) return 0;
  return std::prev(it)->second;
}

size_t CaseMap::source_offset(size_t display) const {
  if (pairs_.empty()) return display;
  auto it = std::upper_bound(pairs_.begin(), pairs_.end(), display,
                             [](size_t v, const auto& p) { return v < p.second; });
  if (it == pairs_.begin()) return 0;
  return std::prev(it)->first;
}

}  // namespace pelm::text
