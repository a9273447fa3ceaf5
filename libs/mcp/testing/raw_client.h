// A blocking line client of a Unix socket for the MCP tests: connect, send text, read lines
// with a time limit, half-close, and see the end of the stream.
//
//   RawClient c = RawClient::connect(path).value();
//   c.send_line(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
//   std::optional<std::string> answer = c.read_line();   // none at the end or after the limit
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelm::mcp::testing {

class RawClient {
 public:
  static std::expected<RawClient, std::string> connect(const std::filesystem::path& path);
  RawClient(RawClient&& other) noexcept;
  RawClient& operator=(RawClient&&) = delete;
  ~RawClient();

  bool send(std::string_view bytes);
  bool send_line(std::string_view line) { return send(std::string(line) + "\n"); }
  // Shuts the writing direction down: the server sees the end of its input.
  void close_writing();
  // The next line without its newline; none at the end of the stream or after the limit.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // True when the server ends the stream within the limit with nothing more to read.
  bool at_end(std::chrono::milliseconds limit = std::chrono::seconds(10));
  int fd() const { return fd_; }

 private:
  explicit RawClient(int fd) : fd_(fd) {}
  // Reads more bytes; false at the end, on an error or after the deadline.
  bool fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffered_;
  bool ended_ = false;
};

}  // namespace pelm::mcp::testing
