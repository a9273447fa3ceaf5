// The error of the project's file functions: a kind, the user sentence and, when a file is
// concerned, its path. `text()` is what the interface shows.
//
//   IoError e = IoError::invalid_data("a design file with no pages", "/x/Poster.vyx");
//   e.text();   // "/x/Poster.vyx: a design file with no pages"
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace pelm::editor::project {

enum class IoErrorKind {
  Os,            // the operating system refused; `code` holds its error
  InvalidData,   // the file's content cannot be read as what it should be
  InvalidInput,  // the request itself cannot be honoured (a refused path, a clash)
};

struct IoError {
  IoErrorKind kind = IoErrorKind::Os;
  std::string message;
  std::filesystem::path path;  // empty when no file is concerned
  std::error_code code;        // set for IoErrorKind::Os

  static IoError os(std::error_code code, std::filesystem::path path = {}) {
    return {IoErrorKind::Os, code.message(), std::move(path), code};
  }
  static IoError invalid_data(std::string message, std::filesystem::path path = {}) {
    return {IoErrorKind::InvalidData, std::move(message), std::move(path), {}};
  }
  static IoError invalid_input(std::string message, std::filesystem::path path = {}) {
    return {IoErrorKind::InvalidInput, std::move(message), std::move(path), {}};
  }

  // "<path>: <message>", or the message alone when no path is set.
  std::string text() const {
    if (path.empty()) return message;
    return path.string() + ": " + message;
  }

  friend bool operator==(const IoError&, const IoError&) = default;
};

}  // namespace pelm::editor::project
