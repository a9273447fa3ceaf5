/*
 * Runs registration against real files under a temporary home, so the settings of whoever runs the
 * tests are not touched. Files are compared as whole texts, which fixes the layout of a new entry
 * and shows that everything around it survives. The register tests follow a life cycle: add, add
 * again, remove, remove again, with the report's flags checked at each step. The rest covers
 * entries, paths, command lines and the launch a socket server hands out.
 */
#include "mcp/register/clients.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"
#include "mcp/socket/server.h"
#include "mcp/testing/fake_host.h"
#include "mcp/testing/temp_dir.h"

namespace pelm::mcp::reg {
namespace {

using testing::TempDir;

// Used both to write entries and to look them up. The executable need not exist, since nothing
// here starts it.
const Launch ME = Launch::bridge("vyx", "/opt/pelm/bin/pelm");

// Binary mode keeps line ends as they are on disk. A missing file reads as an empty string, so
// tests for deletion ask fs::exists instead.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call reads it. Existing contents are replaced.
  std::ofstream(p, std::ios::binary) << text;
}

TEST(Clients, WriteEachClientsEntry) {
  EXPECT_EQ(json::write(entry(ClientApp::ClaudeCode, ME).value()),
            R"({"type":"stdio","command":"/opt/pelm/bin/pelm","args":["mcp-bridge"]})");
  EXPECT_EQ(json::write(entry(ClientApp::Cursor, ME).value()), R"({"command":"/opt/pelm/bin/pelm","args":["mcp-bridge"]})");
  // Zed differs in the key of the server list and in the file's place, not in the entry.
  EXPECT_EQ(entry(ClientApp::Zed, ME), entry(ClientApp::Cursor, ME));
  EXPECT_EQ(servers_key(ClientApp::Zed), "context_servers");
  EXPECT_EQ(config_path(ClientApp::ClaudeCode, "/h"), fs::path("/h/.claude.json"));
  EXPECT_EQ(config_path(ClientApp::Cursor, "/h"), fs::path("/h/.cursor/mcp.json"));
  EXPECT_EQ(config_path(ClientApp::Zed, "/h"), fs::path("/h/.config/zed/settings.json"));
  // A path that is not UTF-8 would be written as another path: refused.
  auto bad = entry(ClientApp::Cursor, Launch::bridge("vyx", "/opt/p\xe9lm"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "the path /opt/p\xef\xbf\xbdlm is not valid UTF-8, so it cannot be written into Cursor's settings");
}

TEST(Clients, ReportTheirFileStatus) {
  TempDir home;
  fs::path f = config_path(ClientApp::Cursor, home.path());
  // Each call overwrites the file, so the cases do not build on one another.
  auto status = [&](const std::string& text) {
    write_file(f, text);
    return file_status(ClientApp::Cursor, f, ME);
  };
  // Must come before the first use of status, which creates the file.
  EXPECT_EQ(file_status(ClientApp::Cursor, f, ME), FileStatus::Absent);
  EXPECT_EQ(status("{}"), FileStatus::Absent);
  EXPECT_EQ(status(R"({"mcpServers": {}})"), FileStatus::Absent);
  EXPECT_EQ(status(R"({"mcpServers": {"other": {"command": "x"}}})"), FileStatus::Absent);
  // A list of the wrong type holds no entry, so it reads as absent and not as an error.
  EXPECT_EQ(status(R"({"mcpServers": "none"})"), FileStatus::Absent);
  // Member order does not matter: args stands before command here and the entry is still current.
  EXPECT_EQ(status(R"({"mcpServers": {"vyx": {"args": ["mcp-bridge"], "command": "/opt/pelm/bin/pelm"}}})"), FileStatus::Current);
  EXPECT_EQ(status(R"({"mcpServers": {"vyx": {"command": "/opt/pelm/bin/pelm", "args": ["mcp-bridge"], "env": {}}}})"),
            FileStatus::Current);
  // Additional arguments make a different launch, even though command and the first argument
  // match.
  EXPECT_EQ(status(R"({"mcpServers": {"vyx": {"command": "/opt/pelm/bin/pelm", "args": ["mcp-bridge", "--socket", "/s"]}}})"),
            FileStatus::Differs);
  EXPECT_EQ(status(R"({"mcpServers": {"vyx": {"command": "/old/pelm", "args": ["mcp-bridge"]}}})"), FileStatus::Differs);
  auto broken = status("{ /* open");
  ASSERT_FALSE(broken);
  // The parser supplies the middle part; the comment opens at offset 2, hence column 3. The file
  // name and the closing words come from RegisterError.
  EXPECT_EQ(broken.error().display(), f.string() + ": unterminated comment at line 1, column 3; left unchanged");
}

TEST(Clients, RegisterOnceAndUnregisterWhatItMade) {
  TempDir home;
  fs::path f = config_path(ClientApp::Cursor, home.path());
  auto first = register_server(ClientApp::Cursor, f, ME, home.path());
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_TRUE(first->changed);
  // There was no earlier file to keep a copy of.
  EXPECT_FALSE(first->backup);
  EXPECT_EQ(read_file(f), "{\n  \"mcpServers\": {\n    \"vyx\": {\n      \"command\": \"/opt/pelm/bin/pelm\",\n      \"args\": [\n        \"mcp-bridge\"\n      ]\n    }\n  }\n}\n");
  auto again = register_server(ClientApp::Cursor, f, ME, home.path());
  ASSERT_TRUE(again);
  // The wanted entry equals the one present, so the text stays the same, and an unchanged file
  // gets no backup either.
  EXPECT_FALSE(again->changed);
  EXPECT_FALSE(again->backup);
  EXPECT_TRUE(again->existed);
  auto gone = unregister_server(ClientApp::Cursor, f, "vyx", home.path());
  ASSERT_TRUE(gone) << gone.error().display();
  // The file held nothing but what registering had made, so it is removed rather than left with an
  // empty server list.
  EXPECT_TRUE(gone->deleted);
  EXPECT_FALSE(fs::exists(f));
  EXPECT_TRUE(fs::is_directory(f.parent_path())) << "the folder stays";
}

TEST(Clients, RegisterBesideOtherServersKeepsTheFile) {
  TempDir home;
  fs::path f = config_path(ClientApp::Zed, home.path());
  // Comments and a one-line entry that the editor itself would lay out differently, to show that
  // neighbours are not reformatted.
  const std::string before = "// Zed settings\n{\n  \"context_servers\": {\n    // mine\n    \"git\": { \"command\": \"git-mcp\" }\n  }\n}\n";
  write_file(f, before);
  auto r = register_server(ClientApp::Zed, f, ME, home.path());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(r->backup);
  // Tells of the entry, not the file: the file was there, "vyx" was not.
  EXPECT_FALSE(r->existed);
  EXPECT_EQ(read_file(f), "// Zed settings\n{\n  \"context_servers\": {\n    // mine\n    \"git\": { \"command\": \"git-mcp\" },\n    \"vyx\": {\n      \"command\": \"/opt/pelm/bin/pelm\",\n      \"args\": [\n        \"mcp-bridge\"\n      ]\n    }\n  }\n}\n");
  auto out = unregister_server(ClientApp::Zed, f, "vyx", home.path());
  ASSERT_TRUE(out);
  // Another server and comments remain, so the text is not the one that allows deletion.
  EXPECT_FALSE(out->deleted);
  // Equal to the last byte, which includes taking back the comma that registering put after the
  // "git" entry.
  EXPECT_EQ(read_file(f), before);
  auto twice = unregister_server(ClientApp::Zed, f, "vyx", home.path());
  ASSERT_TRUE(twice);
  // Removing what is not there succeeds and leaves the file as it is.
  EXPECT_FALSE(twice->changed);
  EXPECT_FALSE(twice->existed);

  // Here file_status would say Absent, yet registering must refuse, because adding the entry would
  // mean discarding the string.
  write_file(f, R"({"context_servers": "x"})");
  auto refused = register_server(ClientApp::Zed, f, ME, home.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), f.string() + ": `context_servers` is not an object; left unchanged");
}

TEST(Clients, ReplaceAnOldEntry) {
  TempDir home;
  fs::path f = config_path(ClientApp::ClaudeCode, home.path());
  // The old entry stands on one line and the text has no final line feed. Only the entry's value
  // is rewritten in the editor's layout; "numStartups" and the missing line feed stay.
  write_file(f, "{\n  \"mcpServers\": {\n    \"vyx\": {\"type\": \"stdio\", \"command\": \"/old\", \"args\": [\"mcp-bridge\"], \"env\": {}}\n  },\n  \"numStartups\": 3\n}");
  auto r = register_server(ClientApp::ClaudeCode, f, ME, home.path());
  ASSERT_TRUE(r);
  // True although the old command differed: existed asks for the name only, not for a current
  // entry. The empty "env" goes, as the entry is replaced whole.
  EXPECT_TRUE(r->existed);
  EXPECT_EQ(read_file(f), "{\n  \"mcpServers\": {\n    \"vyx\": {\n      \"type\": \"stdio\",\n      \"command\": \"/opt/pelm/bin/pelm\",\n      \"args\": [\n        \"mcp-bridge\"\n      ]\n    }\n  },\n  \"numStartups\": 3\n}");
}

TEST(Clients, BuildCommandLines) {
  EXPECT_EQ(shell_line(claude_code_add_args(ME, Scope::User)), "claude mcp add --scope user vyx -- /opt/pelm/bin/pelm mcp-bridge");
  // The space forces quotes, but only around the argument that contains it.
  Launch spaced = Launch::bridge("vyx", "/Applications/Vyx Design/pelm");
  EXPECT_EQ(shell_line(claude_code_add_args(spaced, Scope::Project)),
            "claude mcp add --scope project vyx -- '/Applications/Vyx Design/pelm' mcp-bridge");
  // Three cases in one: an empty argument, an apostrophe, and a word using each punctuation mark
  // that needs no quotes.
  EXPECT_EQ(shell_line({"", "it's", "a=b@c:d_e.f/g-h"}), "'' 'it'\\''s' a=b@c:d_e.f/g-h");
  Endpoint ep{"vyx", "http://127.0.0.1:4242/mcp", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"};
  auto args = claude_code_add_args(ep, Scope::User);
  EXPECT_EQ(args.back(), "Authorization: Bearer " + ep.token);  // for starting claude without a shell
  std::string shown = claude_code_add_line(ep, Scope::User, "/home/u/.local/share/pelm/mcp-token");
  EXPECT_EQ(shown, "claude mcp add --transport http --scope user vyx http://127.0.0.1:4242/mcp --header "
                   "\"Authorization: Bearer $(cat /home/u/.local/share/pelm/mcp-token)\"");
  // Guards the purpose of the shown line even if its exact form above is changed one day.
  EXPECT_EQ(shown.find(ep.token), std::string::npos) << "the token is never shown";
}

TEST(Clients, LaunchTheirSocketServer) {
  TempDir t;
  // The socket lies in a folder named pelm inside the temporary directory, which matters for the
  // second half of the test.
  auto server = socket::SocketServer::start(socket::SocketConfig{t.path() / "pelm", Limits{}},
                                            std::make_shared<testing::FakeHost>());
  ASSERT_TRUE(server);
  // This socket is not in the application's usual place, so the launch has to name it with
  // --socket.
  Launch other = server->launch("vyx", "/opt/pelm/bin/pelm");
  EXPECT_EQ(other.args, (std::vector<std::string>{"mcp-bridge", "--socket", server->path().string()}));
  // The application's own socket needs no "--socket".
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied because a later setenv may invalidate the pointer from getenv. After that, saved is
  // only tested for null.
  std::string keep = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", t.path().c_str(), 1);
  // With the data directory pointing at the temporary one, its pelm folder is the application's
  // own, so the same server now gives the short form.
  EXPECT_EQ(server->launch("vyx", "/opt/pelm/bin/pelm").args, std::vector<std::string>{"mcp-bridge"});
  // Puts the environment back for later tests in this process. A variable that was unset is
  // removed, not set to an empty string.
  if (saved) ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace pelm::mcp::reg
