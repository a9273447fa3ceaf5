// The Blueprint page reader: turns page text (a stored page, a clipboard payload) or authoring rows
// (typed by a person or the design agent) into a `Document`, keeping everything the printer needs
// to write an unedited page back byte for byte: each row's text, comment and blank lines, header
// lines, the text after "bp:end" and a missing final line break.
//
//   auto page = pelm::doc::bl::parse("bp:v1\n---\n00000000000000a1 fr s(100,100)\n");
//   if (!page) std::cerr << page.error().to_string();   // "3:1: expected a 16-hex element id"
//
//   uint64_t next = 1;
//   auto rows = pelm::doc::bl::parse_authoring("r s(40,40) \"Box\"\n",
//                                             [&] { return pelm::doc::Id{next++}; });
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "doc/model/document.h"
#include "doc/model/id.h"

namespace pelm::doc::bl {

// The number of nesting levels a page may have (levels 0 to 1023).
inline constexpr uint64_t MAX_DEPTH = 1024;

// The one failure of the reader: a 1-based line in the whole text (the tag line is line 1), a
// 1-based column counted in characters of that line, and the user sentence.
struct ParseError {
  uint64_t line = 0;
  uint64_t col = 0;
  std::string message;

  // "7:1: indent with two spaces per level, not tabs"
  std::string to_string() const;
  friend bool operator==(const ParseError&, const ParseError&) = default;
};

// Gives a fresh id on every call; the authoring reader calls it once per row that does not name
// its element by id, in row order.
using IdSource = std::function<Id()>;

// Reads a stored page: the text must begin with the line "bp:v1" and every top-level row with a
// 16-hex id (or an override word).
std::expected<Document, ParseError> parse(std::string_view text);

// Reads rows typed by a person or the agent: the tag line and ids are optional; rows without an
// id get one from `next_id`.
std::expected<Document, ParseError> parse_authoring(std::string_view text, const IdSource& next_id);

// The reader behind both: without an id source it reads a page.
std::expected<Document, ParseError> parse_document(std::string_view text, const IdSource* next_id);

// Reads the canvas header from `lines[start]` on (`start` is the index of the line after "bp:v1";
// error line numbers are indices + 1). Fills `header.extra`, `header.lines` and the typed fields,
// and gives the index of the first row line.
std::expected<size_t, ParseError> parse_header(std::span<const std::string_view> lines,
                                               size_t start, CanvasHeader& header);

// Derives the five typed fields from `extra` (the last pair of each key group, when it reads).
void set_typed_header(CanvasHeader& header);

// The typed header keys, numbered as `header_field_reads` and `header_field_value` take them.
enum class HeaderField : uint8_t {
  BackgroundEnabled,
  BackgroundColor,
  Gen,
  BlackboardColor,
  DesignSystem
};
inline constexpr size_t HEADER_FIELD_COUNT = 5;

// Whether `value`, read by the rules of `field`, gives the header's current value of that field
// (or is rejected while the field is unset).
bool header_field_reads(const CanvasHeader& header, HeaderField field, std::string_view value);

// The field's current value as header text ("true", "#1E1E1E", "12", ...), or nothing when unset.
std::optional<std::string> header_field_value(const CanvasHeader& header, HeaderField field);

// The keys of a typed field's group; the first is the one the printer writes.
std::span<const std::string_view> header_field_keys(HeaderField field);

// A comment or blank line: blank after trimming, or trimmed beginning with "//", "--" or "# ",
// or exactly "#". Such lines belong to the row that follows them.
bool is_comment_line(std::string_view line);

// The 1-based character column of `byte_offset` in `line` (an invalid UTF-8 byte counts as one
// character).
uint64_t column(std::string_view line, size_t byte_offset);

ParseError err(uint64_t line, uint64_t col, std::string message);

}  // namespace pelm::doc::bl
