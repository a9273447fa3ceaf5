// Golden cases of the JSONC editor in testdata/jsonc/: each folder holds before.json, an edit
// (edit.txt: "op: set|remove|get", "path: a.b" (empty for the root), "key:", "value: <JSON>",
// and "error: <display>" when the edit must fail) and the expected after.json, compared byte for
// byte. A removal that finds nothing has no after.json; a get compares its value by value.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "json/equal.h"
#include "json/read.h"
#include "json/write.h"
#include "mcp/jsonc/jsonc.h"

namespace pelm::mcp::jsonc {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> read_edit(const fs::path& p) {
  std::map<std::string, std::string> out;
  std::istringstream in(read_file(p));
  for (std::string line; std::getline(in, line);) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    out[line.substr(0, colon)] = value;
  }
  return out;
}

Path split_path(const std::string& text) {
  Path out;
  std::istringstream in(text);
  for (std::string k; std::getline(in, k, '.');) out.push_back(k);
  return out;
}

void run(const fs::path& dir) {
  SCOPED_TRACE(dir.filename().string());
  std::string before = read_file(dir / "before.json");
  auto edit = read_edit(dir / "edit.txt");
  Path path = split_path(edit["path"]);
  std::optional<std::string> after;
  if (fs::exists(dir / "after.json")) after = read_file(dir / "after.json");
  const std::string& op = edit["op"];
  if (op == "get") {
    auto got = get(before, path);
    ASSERT_TRUE(got && *got);
    EXPECT_TRUE(json::equal(**got, json::read(edit["value"]).value())) << json::write(**got);
    return;
  }
  std::expected<std::optional<std::string>, Error> result;
  if (op == "set") {
    auto r = set(before, path, edit["key"], json::read(edit["value"]).value());
    if (r) result = std::optional(std::move(*r));
    else result = std::unexpected(r.error());
  } else {
    ASSERT_EQ(op, "remove");
    result = remove(before, path, edit["key"]);
  }
  if (edit.contains("error")) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), edit["error"]);
    return;
  }
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(*result, after);
  if (*result) {
    EXPECT_TRUE(parse(**result));
  }
}

TEST(JsoncGolden, EditsRealWorldShapes) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(PELM_TESTDATA) / "testdata" / "jsonc")) {
    run(entry.path());
    ++count;
  }
  EXPECT_GE(count, 20u);
}

}  // namespace
}  // namespace pelm::mcp::jsonc
