/*
 * Finds character, grapheme, word and paragraph boundaries in UTF-8 text and converts between byte
 * and UTF-16 offsets. Positions are byte offsets, and functions that take one first move it down
 * to a character start with `floor_char`, which also clamps it to the text. Word boundaries come
 * from ICU, while the other searches decode the text step by step. No state is kept between calls,
 * so a lookup may rescan the text from its beginning.
 */
#include "text/edit/segment.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "text/edit/grapheme.h"
#include "text/edit/utf8.h"

namespace pelm::text {
namespace {

// Word boundaries (UAX #29) of a UTF-8 piece, as byte offsets including 0 and the length.
std::vector<size_t> word_boundaries(std::string_view piece) {
  // Empty input returns just {0}, so callers that walk pairs of boundaries must cope with a single
  // entry.
  std::vector<size_t> out{0};
  if (piece.empty()) return out;
  UErrorCode err = U_ZERO_ERROR;
  // ICU reads the UTF-8 through a `UText`, so the iterator reports byte offsets and no conversion
  // from UTF-16 is needed.
  UText* ut = utext_openUTF8(nullptr, piece.data(), static_cast<int64_t>(piece.size()), &err);
  UBreakIterator* bi = ubrk_open(UBRK_WORD, "", nullptr, 0, &err);
  if (U_SUCCESS(err)) ubrk_setUText(bi, ut, &err);
  if (U_SUCCESS(err)) {
    for (int32_t b = ubrk_next(bi); b != UBRK_DONE; b = ubrk_next(bi)) {
      out.push_back(static_cast<size_t>(b));
    }
  }
  if (bi) ubrk_close(bi);
  utext_close(ut);
  // If ICU fails, only 0 has been collected. Adding the length turns the whole piece into one
  // segment, so non-empty input still gives at least two boundaries.
  if (out.back() != piece.size()) out.push_back(piece.size());
  return out;
}

bool all_white_space(std::string_view piece) {
  for (size_t i = 0; i < piece.size();) {
    auto [c, n] = utf8::decode(piece, i);
    if (!is_white_space(c)) return false;
    i += n;
  }
  return true;
}

}  // namespace

// Steps back over at most three continuation bytes, since a UTF-8 character has at most four
// bytes. In "aéb", index 2 moves to 1.
size_t floor_char(std::string_view text, size_t index) {
  if (index >= text.size()) return text.size();
  size_t i = index;
  size_t steps = 0;
  while (i > 0 && steps < 3 && utf8::is_continuation(static_cast<unsigned char>(text[i]))) {
    --i;
    ++steps;
  }
  // A malformed sequence: treat the index itself as a boundary.
  if (i + utf8::decode(text, i).len <= index && i != index) return index;
  return i;
}

// Walks clusters from the start of the text, because whether a cluster breaks at a point can
// depend on the characters before it. The cost grows with the index.
size_t floor_grapheme(std::string_view text, size_t index) {
  if (index >= text.size()) return text.size();
  size_t i = floor_char(text, index);
  size_t b = 0;
  while (b < i) {
    size_t next = grapheme_end(text, b);
    if (next > i) break;
    b = next;
  }
  return b;
}

size_t next_grapheme(std::string_view text, size_t index) {
  size_t i = floor_char(text, index);
  if (i >= text.size()) return text.size();
  // Walk boundaries forward from the start of the grapheme holding i.
  size_t b = floor_grapheme(text, i);
  while (b <= i) b = grapheme_end(text, b);
  return b;
}

// Returns the start of the last cluster that begins before the index. From inside a cluster that
// is the cluster's own start, and at 0 it stays 0.
size_t prev_grapheme(std::string_view text, size_t index) {
  size_t i = floor_char(text, index);
  size_t prev = 0;
  for (size_t b = 0; b < i;) {
    prev = b;
    b = grapheme_end(text, b);
  }
  return prev;
}

// U+2028 is left out: it counts as white space but does not end a paragraph here.
bool is_paragraph_separator(char32_t c) {
  return c == 0x0A || c == 0x0D || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2029;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_alphanumeric(char32_t c) {
  // Setting bit 0x20 maps ASCII capitals to small letters, so one range test covers both cases.
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  auto uc = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(uc, UCHAR_ALPHABETIC)) return true;
  int8_t gc = u_charType(uc);
  return gc == U_DECIMAL_DIGIT_NUMBER || gc == U_LETTER_NUMBER || gc == U_OTHER_NUMBER;
}

bool is_wordlike(std::string_view piece) {
  for (size_t i = 0; i < piece.size();) {
    auto [c, n] = utf8::decode(piece, i);
    if (is_alphanumeric(c)) return true;
    i += n;
  }
  return false;
}

// Segments only the text after the index, so from inside a word it returns that word's end. In
// "foo bar", 1 gives 3 and 3 gives 7, skipping the space.
size_t next_word_end(std::string_view text, size_t index) {
  size_t i = floor_char(text, index);
  std::string_view rest = text.substr(i);
  auto b = word_boundaries(rest);
  for (size_t k = 0; k + 1 < b.size(); ++k) {
    if (is_wordlike(rest.substr(b[k], b[k + 1] - b[k]))) return i + b[k + 1];
  }
  return text.size();
}

// Mirrors `next_word_end` on the text before the index. In "foo bar", 7 gives 4 and 4 gives 0.
size_t prev_word_start(std::string_view text, size_t index) {
  size_t i = floor_char(text, index);
  std::string_view head = text.substr(0, i);
  auto b = word_boundaries(head);
  for (size_t k = b.size() - 1; k > 0; --k) {
    if (is_wordlike(head.substr(b[k - 1], b[k] - b[k - 1]))) return b[k - 1];
  }
  return 0;
}

// The separator is not part of the result. An index on a separator belongs to the paragraph it
// ends: in "ab\ncd", 2 gives 0 to 2, while 3 gives 3 to 5.
ByteRange paragraph_content(std::string_view text, size_t index) {
  size_t i = floor_char(text, index);
  size_t start = 0;
  for (size_t p = 0; p < i;) {
    auto [c, n] = utf8::decode(text, p);
    if (p + n > i) break;
    if (is_paragraph_separator(c)) start = p + n;
    p += n;
  }
  size_t end = text.size();
  for (size_t p = i; p < text.size();) {
    auto [c, n] = utf8::decode(text, p);
    if (is_paragraph_separator(c)) {
      end = p;
      break;
    }
    p += n;
  }
  return {start, std::max(start, end)};
}

ByteRange paragraph_at(std::string_view text, size_t index) {
  auto [start, end] = paragraph_content(text, index);
  if (end < text.size()) {
    auto [c, n] = utf8::decode(text, end);
    end += n;
    // CR LF counts as one terminator, so the LF is taken in as well.
    if (c == '\r' && end < text.size() && text[end] == '\n') ++end;
  }
  return {start, end};
}

ByteRange word_at(std::string_view text, size_t index) {
  auto [ps, pe] = paragraph_content(text, index);
  size_t i = std::clamp(floor_char(text, index), ps, pe);
  if (ps == pe) return {i, i};
  std::string_view para = text.substr(ps, pe - ps);
  auto b = word_boundaries(para);
  size_t rel = i - ps;
  // Starts with the last segment, because an index at the paragraph's end lies inside no half-open
  // segment. The paragraph is not empty here, so two boundaries exist.
  size_t s = b[b.size() - 2], e = b.back();
  for (size_t k = 0; k + 1 < b.size(); ++k) {
    if (b[k] <= rel && rel < b[k + 1]) {
      s = b[k];
      e = b[k + 1];
      break;
    }
  }
  if (!all_white_space(para.substr(s, e - s))) return {ps + s, ps + e};
  // ICU may split mixed white space into several segments, so the selection grows both ways over
  // the whole stretch. In "a \t b", index 1 gives 1 to 4.
  while (s > 0) {
    size_t p = utf8::prev_start(para, s);
    if (!is_white_space(utf8::decode(para, p).c)) break;
    s = p;
  }
  while (e < para.size()) {
    auto [c, n] = utf8::decode(para, e);
    if (!is_white_space(c)) break;
    e += n;
  }
  return {ps + s, ps + e};
}

std::string normalize_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [c, n] = utf8::decode(text, i);
    if (c == '\r') {
      out.push_back('\n');
      // Skips the LF of a CR LF pair, which would otherwise produce a second newline.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++n;
    } else if (c == 0x85 || c == 0x2028 || c == 0x2029) {
      out.push_back('\n');
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

size_t utf16_len(std::string_view text) {
  return byte_to_utf16(text, text.size());
}

size_t byte_to_utf16(std::string_view text, size_t index) {
  size_t end = floor_char(text, index);
  size_t units = 0;
  for (size_t i = 0; i < end;) {
    auto [c, n] = utf8::decode(text, i);
    // Characters above U+FFFF take a surrogate pair in UTF-16, hence two units.
    units += c > 0xFFFF ? 2 : 1;
    i += n;
  }
  return units;
}

std::pair<size_t, size_t> byte_range_to_utf16(std::string_view text, size_t start, size_t end) {
  return {byte_to_utf16(text, start), byte_to_utf16(text, end)};
}

ByteRange utf16_range_to_bytes(std::string_view text, size_t a, size_t b) {
  auto to_byte = [&](size_t pos) {
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
      auto [c, n] = utf8::decode(text, i);
      units += c > 0xFFFF ? 2 : 1;
      // Stops at the first character that ends beyond `pos`, so a position inside a surrogate pair
      // maps to the character's start. In "a𐐨b", units 1 and 2 both give byte 1, and unit 3 gives
      // byte 5.
      if (units > pos) return i;
      i += n;
    }
    return text.size();
  };
  size_t lo = std::min(a, b), hi = std::max(a, b);
  return {to_byte(lo), to_byte(hi)};
}

}  // namespace pelm::text
