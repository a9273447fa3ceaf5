// Runs testdata/protocol/socket_lines.txt: lines sent on one connection and the exact lines
// expected back (the file's header explains its directives).
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/socket/server.h"
#include "mcp/testing/fake_host.h"
#include "mcp/testing/raw_client.h"
#include "mcp/testing/temp_dir.h"

namespace pelm::mcp::socket {
namespace {

struct Step {
  int line_no;
  std::string op;  // ">", ">|", ">*", "<"
  std::string text;
  size_t repeat = 1;
};

struct Case {
  std::string name;
  Limits limits;
  std::vector<Step> steps;
};

// Takes one `key=number` setting, such as `max_calls=2`; call_timeout is in seconds. An unknown
// key fails the test rather than leaving a default in force unnoticed.
void apply_limit(Limits& limits, const std::string& setting) {
  auto eq = setting.find('=');
  std::string key = setting.substr(0, eq);
  size_t value = std::stoul(setting.substr(eq + 1));
  if (key == "call_timeout") limits.call_timeout = std::chrono::seconds(value);
  else if (key == "max_message_bytes") limits.max_message_bytes = value;
  else if (key == "max_batch") limits.max_batch = value;
  else if (key == "max_calls") limits.max_calls = value;
  else ADD_FAILURE() << "unknown limit " << key;
}

// Settings and steps go to the latest case, so a `=== name` line must come before them. A file
// that cannot be opened gives an empty list, which the test's size check catches.
std::vector<Case> load(const std::string& file) {
  std::ifstream in(file);
  std::vector<Case> cases;
  std::string line;
  // Blank lines and comments are counted too, so failure messages give the line number an editor
  // shows.
  for (int no = 1; std::getline(in, line); ++no) {
    if (line.starts_with("=== ")) {
      cases.push_back(Case{line.substr(4)});
    } else if (line.empty() || line.starts_with("#")) {
      continue;
    } else if (line.starts_with("limits ")) {
      std::istringstream words(line.substr(7));
      for (std::string w; words >> w;) apply_limit(cases.back().limits, w);
    } else if (line.starts_with(">*")) {
      // The two-character forms are tested before plain `>`, which would match them as well. In
      // `>*1000 ab` the space is at index 6, so the 4 characters from index 2 give the count 1000
      // and the text is `ab`.
      size_t space = line.find(' ');
      cases.back().steps.push_back({no, ">*", line.substr(space + 1), std::stoul(line.substr(2, space - 2))});
    } else if (line.starts_with(">|")) {
      cases.back().steps.push_back({no, ">|", line.substr(3)});
    } else if (line.starts_with(">")) {
      // A bare `>` sends an empty line.
      cases.back().steps.push_back({no, ">", line.size() > 2 ? line.substr(2) : ""});
    } else if (line.starts_with("< ")) {
      cases.back().steps.push_back({no, "<", line.substr(2)});
    } else {
      ADD_FAILURE() << "line " << no << ": cannot read " << line;
    }
  }
  return cases;
}

void run(const Case& c) {
  SCOPED_TRACE(c.name);
  testing::TempDir dir;
  auto host = std::make_shared<testing::FakeHost>();
  auto server = SocketServer::start(SocketConfig{dir.path() / "pelm", c.limits}, host);
  ASSERT_TRUE(server) << server.error().text();
  auto client = testing::RawClient::connect(server->path());
  ASSERT_TRUE(client) << client.error();
  for (const Step& s : c.steps) {
    if (s.op == "<") {
      auto got = client->read_line();
      ASSERT_TRUE(got) << "line " << s.line_no << ": no answer; wanted " << s.text;
      EXPECT_EQ(*got, s.text) << "line " << s.line_no;
      continue;
    }
    std::string bytes;
    for (size_t i = 0; i < s.repeat; ++i) bytes += s.text;
    // One newline follows all the repetitions, so `>*` builds a single long line. `>|` sends none
    // and closes the writing side, which tests an unfinished last line.
    if (s.op != ">|") bytes += '\n';
    ASSERT_TRUE(client->send(bytes)) << "line " << s.line_no;
    if (s.op == ">|") client->close_writing();
  }
  client->close_writing();
  auto extra = client->read_line(std::chrono::seconds(5));
  // The message is evaluated only when the check fails, so `*extra` is read only if there is a
  // line.
  EXPECT_FALSE(extra) << "an answer nobody asked for: " << *extra;
  // Tells an ended stream from a read that merely timed out.
  EXPECT_TRUE(client->at_end()) << "the server did not end the stream";
}

TEST(SocketProtocol, AnswersEveryLineOfTheTable) {
  auto cases = load(PELM_TESTDATA "/testdata/protocol/socket_lines.txt");
  // Keeps the test from passing on a missing or nearly empty table.
  ASSERT_GT(cases.size(), 10u);
  for (const Case& c : cases) run(c);
}

}  // namespace
}  // namespace pelm::mcp::socket
