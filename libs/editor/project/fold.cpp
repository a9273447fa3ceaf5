/*
 * Lower-cases a text and brings it to NFC, so spellings that differ only in case or composition
 * mostly end up equal. ASCII text takes a plain byte loop. Other text is first repaired to valid
 * UTF-8, then composed, lower-cased and composed again.
 */
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include "editor/project/internal/text.h"
#include "editor/project/paths.h"
#include "text/edit/case_map.h"

namespace pelm::editor::project {
namespace {

// NFC of valid UTF-8; the text unchanged when the normaliser is unavailable.
std::string nfc(std::string text) {
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(err);
  if (U_FAILURE(err) || !n) return text;
  const icu::StringPiece piece(text.data(),
                               static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)));
  if (text.size() <= INT32_MAX && n->isNormalizedUTF8(piece, err) && U_SUCCESS(err)) return text;
  // ICU calls return at once when handed a failing code, so one left by the check above must be
  // cleared.
  err = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(
      &out, static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)));
  n->normalizeUTF8(0, piece, sink, nullptr, err);
  if (U_FAILURE(err) || text.size() > INT32_MAX) return text;
  return out;
}

}  // namespace

std::string fold(std::string_view text) {
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  // Lower-casing can undo composition, hence the second pass.
  return nfc(text::apply_case(nfc(internal::lossy_utf8(text)), doc::TextCase::Lower));
}

}  // namespace pelm::editor::project
