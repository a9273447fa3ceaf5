// MediaError: the one error type of image decoding, holding the sentence shown to the user.
//
//   Result<Decoded> d = decode(bytes);
//   if (!d) show(d.error().message);   // "png: short image data"
#pragma once

#include <expected>
#include <string>

namespace pelm::media {

struct MediaError {
  std::string message;  // begins "png: " or "jpeg: ", or the unsupported-format sentence
  friend bool operator==(const MediaError&, const MediaError&) = default;
};

template <class T>
using Result = std::expected<T, MediaError>;

inline std::unexpected<MediaError> fail(std::string message) {
  return std::unexpected(MediaError{std::move(message)});
}

}  // namespace pelm::media
