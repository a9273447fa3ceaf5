// Text segmentation and UTF-16 helpers shared by every text-editing surface: snapping a byte
// index to a character or grapheme boundary, stepping by grapheme and by word, the word and the
// paragraph around an index, newline folding, and byte <-> UTF-16 offset conversion for the
// input method. Positions are byte offsets into UTF-8 text. No function fails: every index is
// first clamped to the text and moved down to a character boundary (as `floor_char` does).
//
//   next_grapheme("a👍🏽b", 1);               // 9: the thumbs-up with its skin tone is one
//   step next_word_end("hello, world", 5);         // 12 utf16_range_to_bytes("😀", 1, 2); // {0, 4}
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace pelm::text {

using ByteRange = std::pair<size_t, size_t>;

// The largest character boundary not above min(index, length).
size_t floor_char(std::string_view text, size_t index);

// The largest grapheme boundary not above the floored index; the length at or past the end.
size_t floor_grapheme(std::string_view text, size_t index);
// The first grapheme boundary after the floored index; the length when there is none.
size_t next_grapheme(std::string_view text, size_t index);
// The last grapheme boundary before the floored index; 0 when there is none.
size_t prev_grapheme(std::string_view text, size_t index);

// Paragraph separators (bidirectional class B): U+000A, U+000D, U+001C-U+001E, U+0085, U+2029.
bool is_paragraph_separator(char32_t c);
// Unicode White_Space.
bool is_white_space(char32_t c);
// Unicode Alphabetic, or general category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

// True when the piece holds at least one alphanumeric character.
bool is_wordlike(std::string_view piece);
// End of the next word (spaces, punctuation and emoji are skipped); the length when none is left.
size_t next_word_end(std::string_view text, size_t index);
// Start of the previous word; 0 when none is left.
size_t prev_word_start(std::string_view text, size_t index);

// (start, end) of the paragraph around the index, without its separator. "\r\n" counts as two
// separators here, so an index between them gives the empty paragraph (i, i).
ByteRange paragraph_content(std::string_view text, size_t index);
// (start, end) of the paragraph around the index, with its separator ("\r\n" both characters).
ByteRange paragraph_at(std::string_view text, size_t index);
// (start, end) of the word, punctuation mark or whitespace run at the index (double-click).
ByteRange word_at(std::string_view text, size_t index);

// Every line break ("\r\n", "\r", U+0085, U+2028, U+2029) turned into "\n".
std::string normalize_newlines(std::string_view text);

// The text's length in UTF-16 units.
size_t utf16_len(std::string_view text);
// The UTF-16 position of the floored index.
size_t byte_to_utf16(std::string_view text, size_t index);
// (byte_to_utf16(start), byte_to_utf16(end)) in the order given.
std::pair<size_t, size_t> byte_range_to_utf16(std::string_view text, size_t start, size_t end);
// The ordered byte range two UTF-16 positions cover; a position inside a surrogate pair gives
// the start of that character, a position at or past the UTF-16 length gives the byte length.
ByteRange utf16_range_to_bytes(std::string_view text, size_t a, size_t b);

}  // namespace pelm::text
