// Reading image files whole, safely: regular files only, never blocking, at most 1 GiB.
//
//   Result<Bytes, ReadError> bytes = read_image_file(path, nullptr);
//   Result<Bytes, ReadError> inside = read_image_file(path, &canonical_folder);
//
// The file is opened first (without blocking, so a FIFO cannot hang the thread) and everything is
// checked on the opened descriptor: it must be a regular file (not a device that never ends) of at
// most 1 GiB, and, when a folder is given, its real path must lie inside that folder. Checking the
// descriptor rather than the path means a link swapped in after an earlier check cannot lead the
// read outside the folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "media/mip/bytes.h"

namespace pelm::media {

inline constexpr uint64_t MAX_IMAGE_FILE_BYTES = uint64_t{1} << 30;

enum class ReadFailure : uint8_t {
  System,      // open or read failed; `text` holds the system's error text
  NotRegular,  // a folder, FIFO, device or socket
  TooLarge,    // above MAX_IMAGE_FILE_BYTES
  Outside,     // the opened file lies outside the given folder
};

struct ReadError {
  ReadFailure failure = ReadFailure::System;
  std::string text;
};

std::expected<Bytes, ReadError> read_image_file(const std::string& path,
                                                const std::filesystem::path* inside_folder);

}  // namespace pelm::media
