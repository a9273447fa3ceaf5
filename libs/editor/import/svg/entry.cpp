/*
 * Guards the front of an SVG import with cheap text scans. One function sniffs the start of the
 * input, one turns gzip bytes into text under a size cap, and one walks the tags counting open
 * elements. They share no state; the scans move forward by byte offset, with npos meaning that a
 * construct has no end in the text. Failures come back as message text in the error side of the
 * result.
 */
#include "editor/import/svg/entry.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace pelm::editor::import {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Skips from `from` to just past the first `end` marker; npos when there is none.
size_t skip_past(std::string_view text, size_t from, std::string_view end) {
  const size_t at = text.find(end, from);
  return at == std::string_view::npos ? at : at + end.size();
}

// Index of the first '>' at or after `from` outside single or double quotes (and, when
// `brackets`, outside nested square brackets); npos when there is none.
size_t find_tag_end(std::string_view text, size_t from, bool brackets) {
  // The quote now open, or 0. Only the same character closes it, so an apostrophe inside double
  // quotes changes nothing.
  char quote = 0;
  size_t depth = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (brackets && c == '[') {
      ++depth;
    } else if (brackets && c == ']') {
      // A stray ']' is ignored; wrapping the unsigned depth below zero would hide every later '>'.
      if (depth > 0) --depth;
    } else if (c == '>' && depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

bool looks_like_svg(std::string_view text) {
  static constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (text.starts_with(bom)) text.remove_prefix(bom.size());
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  if (text.starts_with("<svg")) return true;
  if (text.starts_with("<?xml") || text.starts_with("<!")) {
    return text.find("<svg") != std::string_view::npos;
  }
  return false;
}

std::expected<std::string, std::string> decompress_svg(std::string_view bytes) {
  if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0x1F ||
      static_cast<uint8_t>(bytes[1]) != 0x8B) {
    return std::string(bytes);
  }
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip wrapper only.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    return std::unexpected(std::string("not a readable compressed SVG: ") +
                           (stream.msg != nullptr ? stream.msg : "out of memory"));
  }
  std::string out;
  char chunk[1 << 16];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  size_t left = bytes.size();
  int status = Z_OK;
  std::string error;
  while (status != Z_STREAM_END) {
    // zlib counts input in a uInt, so large input is handed over in pieces of at most 1 GiB.
    // next_in moves on by itself from piece to piece.
    if (stream.avail_in == 0) {
      const uInt take = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
      stream.avail_in = take;
      left -= take;
    }
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      // Z_BUF_ERROR means that no progress was possible. The output chunk is fresh on each round,
      // so with all input used the stream was cut short.
      if (status == Z_BUF_ERROR && stream.avail_in == 0 && left == 0) {
        error = "unexpected end of stream";
      } else {
        error = stream.msg != nullptr ? stream.msg : "error " + std::to_string(status);
      }
      break;
    }
    const size_t made = sizeof chunk - stream.avail_out;
    // Checked before appending, so `out` never grows past the cap: exactly 64 MB passes and one
    // byte more fails. This early return has to free the zlib state itself.
    if (out.size() + made > MAX_SVG_BYTES) {
      inflateEnd(&stream);
      return std::unexpected("the compressed SVG expands past " +
                             std::to_string(MAX_SVG_BYTES >> 20) + " MB");
    }
    out.append(chunk, made);
  }
  inflateEnd(&stream);
  if (!error.empty()) return std::unexpected("not a readable compressed SVG: " + error);
  return out;
}

std::expected<void, std::string> check_nesting(std::string_view text) {
  size_t depth = 0;
  size_t at = text.find('<');
  while (at != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    size_t next = std::string_view::npos;
    if (rest.starts_with("<!--")) {
      next = skip_past(text, at + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      next = skip_past(text, at + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      next = skip_past(text, at + 2, "?>");
    } else if (rest.starts_with("<!")) {
      const size_t end = find_tag_end(text, at + 2, true);
      next = end == std::string_view::npos ? end : end + 1;
    } else if (rest.starts_with("</")) {
      const size_t end = find_tag_end(text, at + 2, false);
      if (depth > 0) --depth;
      next = end == std::string_view::npos ? end : end + 1;
    } else {
      const size_t end = find_tag_end(text, at + 1, false);
      // A tag cut off by the end of the text counts as an opening tag.
      const bool self_closing = end != std::string_view::npos && text[end - 1] == '/';
      if (!self_closing) {
        // Tested before counting, so 1024 open elements pass and the opening tag of the 1025th
        // fails.
        if (depth + 1 > MAX_SVG_NESTING) {
          return std::unexpected("the SVG nests elements more than " +
                                 std::to_string(MAX_SVG_NESTING) + " levels deep");
        }
        ++depth;
      }
      next = end == std::string_view::npos ? end : end + 1;
    }
    // A construct without an end swallows the rest of the text, so the scan stops and the depth
    // reached so far is accepted.
    if (next == std::string_view::npos) break;
    at = text.find('<', next);
  }
  return {};
}

}  // namespace pelm::editor::import
