// Token value edits. The golden cases live in props/testdata/token_edit/: each folder holds the
// sheets before the edit (<sheet>.ds), edit.txt and, for an answered edit, after.ds, the answered
// sheet's new text. edit.txt holds "key: value" lines: brand and modes (the scope; modes as
// axis.value pairs), name, picks (given when the line is there, even empty), value (taken as
// written after "value: "), then either "sheet: <name>" with an optional "expect: <display form>"
// of the token in the scope after installing the answer, or "refuses: <message>".
// Run with PELM_UPDATE_GOLDEN=1 to write after.ds from the current output (then read the diff).
#include "editor/props/token_edit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "doc/ds/parse.h"

namespace pelm::editor::props {
namespace {

namespace fs = std::filesystem;
using doc::ds::DsScope;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::pair<std::string, std::string>> pairs_of(std::string_view list) {
  std::vector<std::pair<std::string, std::string>> out;
  std::stringstream in{std::string(list)};
  for (std::string item; std::getline(in, item, ',');) {
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    if (item.empty()) continue;
    const size_t dot = item.find('.');
    out.emplace_back(item.substr(0, dot), item.substr(dot + 1));
  }
  return out;
}

// The statement of the old text that holds every changed byte, or for a pure insertion, whole
// new lines: either way nothing outside one statement changed.
void expect_one_statement_changed(const std::string& before, const std::string& after, const std::string& what) {
  size_t p = 0;
  while (p < before.size() && p < after.size() && before[p] == after[p]) ++p;
  size_t q = 0;
  while (q < before.size() - p && q < after.size() - p && before[before.size() - 1 - q] == after[after.size() - 1 - q]) ++q;
  const size_t end = before.size() - q;
  if (p == end) {
    // An insertion: it must be made of whole lines, ending in the file's line break.
    const std::string added = after.substr(p, after.size() - q - p);
    EXPECT_FALSE(added.empty()) << what;
    const bool at_line_start = p == 0 || after[p - 1] == '\n' || added.front() == '\n' || added.front() == '\r';
    EXPECT_TRUE(at_line_start) << what << ": inserted " << added;
    return;
  }
  auto text = doc::ds::DsText::build(before);
  ASSERT_TRUE(text) << what;
  const bool inside = std::ranges::any_of(text->stmts(), [&](const doc::ds::Stmt& s) {
    return s.span.start <= p && end <= s.span.end;
  });
  EXPECT_TRUE(inside) << what << ": bytes " << p << ".." << end << " span more than one statement";
}

TEST(SetValueText, GoldenCases) {
  const fs::path root = fs::path(PELM_TESTDATA) / "props" / "testdata" / "token_edit";
  const bool update = std::getenv("PELM_UPDATE_GOLDEN") != nullptr;
  size_t count = 0;
  for (const auto& dir : fs::directory_iterator(root)) {
    const std::string what = dir.path().filename().string();
    std::map<std::string, std::string> args;
    std::stringstream in(read_file(dir.path() / "edit.txt"));
    for (std::string line; std::getline(in, line);) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string v = line.substr(colon + 1);
      if (line.substr(0, colon) != "value") v.erase(0, v.find_first_not_of(' '));
      else if (!v.empty()) v.erase(0, 1);
      args[line.substr(0, colon)] = v;
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> files;
    for (const auto& f : fs::directory_iterator(dir.path()))
      if (f.path().extension() == ".ds" && f.path().stem() != "after")
        files.emplace_back(f.path().stem().string(), read_file(f.path()));
    auto ds = session::DesignSystems{}.with_files(files);
    ASSERT_TRUE(ds) << what << ": " << ds.error();
    DsScope scope;
    if (args.contains("brand")) scope.brand = args["brand"];
    scope.modes = doc::ds::Modes::from_pairs(pairs_of(args["modes"]));
    std::optional<Picks> picks;
    if (args.contains("picks")) picks = pairs_of(args["picks"]);
    auto got = set_value_text(*ds, scope, args["name"], picks, args["value"]);
    ++count;
    if (args.contains("refuses")) {
      ASSERT_FALSE(got) << what << " answered " << (got ? got->second : "");
      EXPECT_EQ(got.error().message(), args["refuses"]) << what;
      continue;
    }
    ASSERT_TRUE(got) << what << ": " << got.error().message();
    EXPECT_EQ(got->first, args["sheet"]) << what;
    const fs::path golden = dir.path() / "after.ds";
    if (update) std::ofstream(golden, std::ios::binary) << got->second;
    EXPECT_EQ(got->second, read_file(golden)) << what;
    EXPECT_TRUE(doc::ds::parse(got->second)) << what;
    expect_one_statement_changed(*ds->text(got->first), got->second, what);
    auto installed = ds->with_files({{got->first, got->second}});
    ASSERT_TRUE(installed) << what << ": " << installed.error();
    if (args.contains("expect")) {
      auto v = resolve(installed->sheets, args["name"], scope);
      ASSERT_TRUE(v) << what;
      EXPECT_EQ(v->text(), args["expect"]) << what;
    }
  }
  EXPECT_GE(count, 18u);
}

session::DesignSystems set_of(std::vector<std::pair<std::string, std::optional<std::string>>> files) {
  auto ds = session::DesignSystems{}.with_files(files);
  EXPECT_TRUE(ds) << ds.error();
  return ds ? std::move(*ds) : session::DesignSystems{};
}

TEST(SheetLookups, ChainsAndDefiningSheets) {
  const auto ds = set_of({{"default", "color.brand: #000000\nspace: tshirt(number(4, 8))\n"},
                          {"acme", "color.text: #111111\n"}});
  const DsScope acme{"acme", {}};
  EXPECT_EQ(file_chain(ds, acme), (std::vector<std::string>{"acme", "default"}));
  EXPECT_EQ(file_chain(ds, DsScope{"missing", {}}), std::vector<std::string>{"default"});
  EXPECT_EQ(new_token_file(ds, acme), "acme");
  EXPECT_EQ(new_token_file(ds, DsScope{"missing", {}}), "default");
  EXPECT_EQ(statement_file(ds, acme, "color.brand"), "default");
  EXPECT_EQ(statement_file(ds, acme, "space.2").error().message(),
            "`space.2` is made by its scale; it has no statement of its own");
  EXPECT_EQ(defining_file(ds, acme, "space.2"), "default");
  EXPECT_EQ(defining_file(ds, acme, "color.text"), "acme");
  EXPECT_FALSE(defining_file(ds, acme, "nothing"));
  // A sheet that does not exist yet starts from an empty text.
  auto fresh = ds_text(ds, "new");
  ASSERT_TRUE(fresh);
  EXPECT_EQ((*fresh)->src(), "");
}

TEST(SetValueText, RoleChainsAndLoopsEnd) {
  auto ds = set_of({{"default", "a: 1\nb: 2\n"}});
  // Loaded sheets can chain roles into a loop; the catalog is changed here to make one.
  auto sheet = std::make_shared<Sheet>(*ds.sheets.default_sheet);
  sheet->catalog.provenances["a"] = doc::ds::Provenance::Role{"s", "b"};
  sheet->catalog.provenances["b"] = doc::ds::Provenance::Role{"s", "a"};
  ds.sheets.default_sheet = sheet;
  EXPECT_EQ(set_value_text(ds, {}, "a", std::nullopt, "3").error().message(), "unknown token $a");

  // A chain longer than the catalog's nesting bound refuses too.
  std::string text;
  for (int i = 0; i <= 70; ++i) text += "r" + std::to_string(i) + ": #111111\n";
  auto long_ds = set_of({{"default", text}});
  auto chain = std::make_shared<Sheet>(*long_ds.sheets.default_sheet);
  for (int i = 0; i < 70; ++i)
    chain->catalog.provenances["r" + std::to_string(i)] = doc::ds::Provenance::Role{"s", "r" + std::to_string(i + 1)};
  long_ds.sheets.default_sheet = chain;
  EXPECT_EQ(set_value_text(long_ds, {}, "r0", std::nullopt, "#222222").error().message(), "unknown token $r0");
  const auto near = set_value_text(long_ds, {}, "r10", std::nullopt, "#222222");
  ASSERT_TRUE(near) << near.error().message();
  EXPECT_NE(near->second.find("r70: #222222"), std::string::npos);
}

}  // namespace
}  // namespace pelm::editor::props
