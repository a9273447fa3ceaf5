// What travels on the clipboard and how it is written for other programs: entries (a string
// with optional metadata, a PNG image, a list of file paths), file lists as `text/uri-list`,
// text checked as UTF-8, and the private form that keeps an entry's metadata beside its string.
//
//   std::string uris = encode_uri_list({"/tmp/a b.png"});      // "file:///tmp/a%20b.png\r\n"
//   std::vector<std::string> paths = decode_uri_list(uris);     // other schemes are dropped
//   std::string text = valid_utf8(bytes);                       // bad bytes become U+FFFD
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelm::platform {

// A string, with metadata naming what it holds ("pelm/bl-v1" for the design's clip).
struct ClipboardText {
  std::string text;
  std::optional<std::string> metadata;
  bool operator==(const ClipboardText&) const = default;
};

// An image in an encoded format ("png").
struct ClipboardImage {
  std::string format;
  std::vector<uint8_t> bytes;
  bool operator==(const ClipboardImage&) const = default;
};

// Files, as absolute paths.
struct ClipboardFiles {
  std::vector<std::string> paths;
  bool operator==(const ClipboardFiles&) const = default;
};

using ClipboardItem = std::variant<ClipboardText, ClipboardImage, ClipboardFiles>;

// One "file://" URI per path, percent-escaped, each line ended by CR LF.
std::string encode_uri_list(std::span<const std::string> paths);
// The local paths of a `text/uri-list`: comments, other schemes, other hosts and malformed
// escapes are skipped.
std::vector<std::string> decode_uri_list(std::string_view list);
// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);
// The private target's bytes: metadata length (4 bytes, little-endian), metadata, text.
std::string encode_private(const ClipboardText& text);
std::optional<ClipboardText> decode_private(std::string_view bytes);

}  // namespace pelm::platform
