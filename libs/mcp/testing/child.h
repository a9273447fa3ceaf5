// A child process for the tests, with its standard streams piped: write its input, read its
// output line by line with a time limit, close its input, and collect its status and errors.
//
//   Child bridge = Child::start({PELM_MCP_TEST_BRIDGE, "mcp-bridge", "--socket", path});
//   bridge.write("{...}\n");
//   std::optional<std::string> line = bridge.read_line();
//   bridge.close_input();
//   int status = bridge.wait();           // the exit status; stderr() holds what it printed
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pelm::mcp::testing {

class Child {
 public:
  // `env` entries "NAME=value" replace the whole environment when given.
  static Child start(const std::vector<std::string>& argv,
                     const std::optional<std::vector<std::string>>& env = std::nullopt);
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  ~Child();

  bool write(std::string_view bytes);
  void close_input();
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits for the end (at most the limit; then kills it); the exit status, or -1 on a signal.
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
  bool exited_within(std::chrono::milliseconds limit);
  pid_t pid() const { return pid_; }
  // Everything it printed to its error stream (after `wait`), and to its output not yet read.
  const std::string& stderr_text() const { return err_; }
  std::string rest_of_output();

 private:
  Child() = default;
  void drain(std::chrono::steady_clock::time_point deadline, bool until_end);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, errfd_ = -1;
  std::string out_buf_, err_;
  std::optional<int> status_;
};

}  // namespace pelm::mcp::testing
