// Golden cases of the design-system commands: each folder of command/testdata/ds/ holds the
// sheets before (before/<sheet>.ds), one command (command.txt) and the sheets after
// (after/<sheet>.ds; a sheet missing there is removed). Every case checks the new texts byte for
// byte, that they parse, that no halting problem was added, that line ends and every comment of
// the old texts survive (except those named by "dropped: <comment>" lines), that undo gives back
// every sheet byte for byte and the page print, and that redo gives the state after.
//
// command.txt holds "key: value" lines: kind (the DsCommand kind), its arguments (name, value,
// file, type, ids, path, from, to, detach, modes, description, axis, mode), "select: <ids>",
// "adopt: <sheet>" (its text from adopt/<sheet>.ds), "remove: <sheet>" and
// "follow: renamed <from> <to> [group] | deleted <name> [group] | mode <axis> <mode|-> <to|->".
// Run with PELM_UPDATE_GOLDEN=1 to write the after folders from the current output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "doc/ds/parse.h"
#include "doc/ds/source_index.h"
#include "doc/ds/token_type.h"
#include "editor/command/testing/ds_fixture.h"

namespace pelm::editor::command {
namespace {

namespace fs = std::filesystem;
using C = DsCommand;

fs::path cases_dir() { return fs::path(PELM_TESTDATA) / "command" / "testdata" / "ds"; }

// Binary mode keeps CRLF line ends as they are, which the byte for byte comparison depends on. A
// file that cannot be opened reads as an empty text.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Strips the carriage return too, since `getline` leaves it on the lines of a CRLF command file.
std::string trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(" \t\r") - b + 1));
}

// A blank text gives an empty list, not one empty piece, so a missing key means no ids or no
// modes. Pieces are trimmed, and "small, large" gives "small" and "large".
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  if (trim(s).empty()) return out;
  for (size_t from = 0;;) {
    const size_t at = s.find(sep, from);
    out.push_back(trim(s.substr(from, at == std::string_view::npos ? at : at - from)));
    if (at == std::string_view::npos) return out;
    from = at + 1;
  }
}

// The arguments of one case. Keys may repeat, as several "adopt" or "follow" lines do; `all`
// returns them in file order, while `opt` keeps a missing key apart from one with an empty value.
struct Spec {
  std::multimap<std::string, std::string> args;
  std::optional<std::string> opt(const std::string& k) const {
    auto it = args.find(k);
    return it == args.end() ? std::nullopt : std::optional(it->second);
  }
  std::string get(const std::string& k) const { return opt(k).value_or(""); }
  std::vector<std::string> all(const std::string& k) const {
    std::vector<std::string> out;
    for (auto [a, b] = args.equal_range(k); a != b; ++a) out.push_back(a->second);
    return out;
  }
};

// Only the first colon splits a line, so "description: a: b" keeps "a: b" as its value. A "#"
// marks a comment only at the start of a line, which leaves "value: #3366FF" intact.
Spec read_spec(const std::string& text) {
  Spec spec;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (trim(line).empty() || trim(line)[0] == '#') continue;
    const size_t colon = line.find(':');
    spec.args.emplace(trim(std::string_view(line).substr(0, colon)), trim(std::string_view(line).substr(colon + 1)));
  }
  return spec;
}

// Ids are written in hexadecimal: "1f" is layer 31. A piece that is no hex number makes `stoull`
// throw.
std::vector<doc::Id> ids_of(const Spec& s) {
  std::vector<doc::Id> out;
  for (const std::string& t : split(s.get("ids"), ',')) out.push_back(doc::Id{std::stoull(t, nullptr, 16)});
  return out;
}

// "size.large, tone.loud" becomes (size, large) and (tone, loud). The first dot ends the axis
// name.
DsPicks picks_of(const std::string& text) {
  DsPicks out;
  for (const std::string& p : split(text, ',')) {
    const size_t dot = p.find('.');
    out.emplace_back(p.substr(0, dot), p.substr(dot + 1));
  }
  return out;
}

std::optional<std::string> dash(const std::string& s) { return s == "-" ? std::nullopt : std::optional(s); }

// Adopted sheets come first and removals after them, whatever the order of the lines in the file.
SheetEdits files_of(const Spec& s, const fs::path& dir) {
  SheetEdits out;
  for (const std::string& n : s.all("adopt")) out.emplace_back(n, read_file(dir / "adopt" / (n + ".ds")));
  for (const std::string& n : s.all("remove")) out.emplace_back(n, std::nullopt);
  return out;
}

std::vector<session::DsFollow> follows_of(const Spec& s) {
  std::vector<session::DsFollow> out;
  for (const std::string& f : s.all("follow")) {
    const std::vector<std::string> w = split(f, ' ');
    // A "renamed" line needs its two names first, so only a fourth word can be the group mark.
    // "renamed a b" has three words and is a single token.
    const bool group = w.size() > 3 && w.back() == "group";
    if (w[0] == "renamed") out.push_back({session::DsFollow::Renamed{w[1], w[2], group}});
    // With just one name to give, the group mark is the third word here.
    if (w[0] == "deleted") out.push_back({session::DsFollow::Deleted{w[1], w.size() > 2 && w[2] == "group"}});
    // Both modes must be written out, so "mode tone - -" is how a case says that the whole axis
    // was removed.
    if (w[0] == "mode") out.push_back({session::DsFollow::ModeChanged{w[1], dash(w[2]), dash(w[3])}});
  }
  return out;
}

// Required arguments go through `get` and are empty when absent; optional ones go through `opt`,
// so a SetDescription case without a description line passes none. A kind matched by no line above
// the last return becomes FollowFiles.
DsCommand command_of(const Spec& s, const fs::path& dir) {
  const std::string kind = s.get("kind");
  const auto type = s.opt("type") ? doc::ds::token_type_from_name(*s.opt("type")) : std::nullopt;
  if (kind == "Create") return C{C::Create{s.get("name"), s.get("value"), s.opt("file"), type}};
  // CreateFrom cases read the opacity of the layers; the path is fixed here and not taken from the
  // case.
  if (kind == "CreateFrom") return C{C::CreateFrom{ids_of(s), s.get("name"), props::PropPath{props::PathCase::Opacity}}};
  if (kind == "Duplicate") return C{C::Duplicate{s.get("name")}};
  if (kind == "Rename") return C{C::Rename{s.get("from"), s.get("to")}};
  if (kind == "RenameGroup") return C{C::RenameGroup{s.get("from"), s.get("to")}};
  if (kind == "Delete") return C{C::Delete{s.get("name"), s.get("detach") == "true"}};
  if (kind == "DeleteGroup") return C{C::DeleteGroup{s.get("name"), s.get("detach") == "true"}};
  if (kind == "SetValue")
    return C{C::SetValue{s.get("name"), s.get("value"), s.opt("modes") ? std::optional(picks_of(s.get("modes"))) : std::nullopt}};
  if (kind == "ClearMode") return C{C::ClearMode{s.get("name"), picks_of(s.get("modes"))}};
  if (kind == "SetDescription") return C{C::SetDescription{s.get("name"), s.opt("description")}};
  if (kind == "AddMode") return C{C::AddMode{s.get("axis"), s.get("mode")}};
  if (kind == "RemoveMode") return C{C::RemoveMode{s.get("axis"), s.get("mode")}};
  if (kind == "RenameMode") return C{C::RenameMode{s.get("axis"), s.get("from"), s.get("to")}};
  if (kind == "AddAxis") return C{C::AddAxis{s.get("name"), split(s.get("modes"), ',')}};
  if (kind == "RemoveAxis") return C{C::RemoveAxis{s.get("name")}};
  if (kind == "RenameAxis") return C{C::RenameAxis{s.get("from"), s.get("to")}};
  if (kind == "SetSystem") return C{C::SetSystem{ids_of(s), s.opt("name")}};
  if (kind == "SetMode") return C{C::SetMode{ids_of(s), s.get("axis"), s.opt("mode")}};
  if (kind == "AdoptFiles") return C{C::AdoptFiles{files_of(s, dir)}};
  return C{C::FollowFiles{files_of(s, dir), follows_of(s)}};
}

// A missing folder gives no sheets, so a case can start from nothing or end with nothing. The
// order of a directory listing is unspecified, hence the sort before lists are compared.
testing::Sheets read_sheets(const fs::path& dir) {
  testing::Sheets out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".ds") out.emplace_back(e.path().stem().string(), read_file(e.path()));
  std::ranges::sort(out);
  return out;
}

std::vector<std::string> comments_of(const std::string& text) {
  std::vector<std::string> out;
  for (const doc::ds::SrcSpan& span : doc::ds::comment_spans(text))
    out.push_back(text.substr(span.start, span.size()));
  return out;
}

// Tells whether some line feed has no carriage return before it: true for "a\r\nb\n", false for
// "a\r\nb\r\n".
bool lone_lf(const std::string& t) {
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] == '\n' && (i == 0 || t[i - 1] != '\r')) return true;
  return false;
}

// Runs one case on a fixture of its own. A failed ASSERT leaves only this function, so the
// remaining cases still run.
void run_case(const fs::path& dir) {
  SCOPED_TRACE(dir.filename().string());
  const Spec spec = read_spec(read_file(dir / "command.txt"));
  const testing::Sheets before = read_sheets(dir / "before");
  testing::DsFixture f(before);
  if (auto sel = spec.opt("select")) {
    std::vector<doc::Id> ids;
    for (const std::string& t : split(*sel, ',')) ids.push_back(doc::Id{std::stoull(t, nullptr, 16)});
    // Set on the session directly and not by a command, before the page print is taken.
    f.s.selection.set(ids);
  }
  const std::string page = f.print();
  const std::vector<std::string> halts = f.s.design_systems.halts();
  auto r = f.ds(command_of(spec, dir));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const testing::Sheets after = f.sheets();
  // Any value of the variable turns this on, even "0". The folder is emptied first so that a sheet
  // the command removed does not linger. The comparison below then reads what was just written,
  // while the other checks keep their force.
  if (std::getenv("PELM_UPDATE_GOLDEN")) {
    fs::remove_all(dir / "after");
    fs::create_directories(dir / "after");
    for (const auto& [n, t] : after) std::ofstream(dir / "after" / (n + ".ds"), std::ios::binary) << t;
  }
  EXPECT_EQ(after, read_sheets(dir / "after"));
  // These two kinds install texts made elsewhere, so neither the halting problems nor the comments
  // and line ends of the old sheets have to carry over.
  const bool adopting = spec.get("kind") == "AdoptFiles" || spec.get("kind") == "FollowFiles";
  if (!adopting) {
    EXPECT_EQ(f.s.design_systems.halts(), halts) << "no halting problem added";
  }
  const std::vector<std::string> dropped = spec.all("dropped");
  for (const auto& [name, text] : after) {
    EXPECT_TRUE(doc::ds::parse(text).has_value()) << name;
    const auto old = std::ranges::find_if(before, [&](const auto& b) { return b.first == name; });
    // A sheet that the command created has no old text to compare with; it only has to parse.
    if (old == before.end() || adopting) continue;
    if (old->second.find("\r\n") != std::string::npos) {
      EXPECT_FALSE(lone_lf(text)) << name << " stays CRLF";
    }
    const std::vector<std::string> now = comments_of(text);
    // Looks for each old comment by its exact text, ignoring order and number. The dropped list is
    // matched on trimmed text because the values in the command file were trimmed when read.
    for (const std::string& c : comments_of(old->second))
      if (std::ranges::find(dropped, trim(c)) == dropped.end()) {
        EXPECT_NE(std::ranges::find(now, c), now.end()) << name << " lost " << c;
      }
  }
  // A single undo must be enough, since each command is one step.
  ASSERT_TRUE(f.s.undo());
  EXPECT_EQ(f.sheets(), before);
  EXPECT_EQ(f.print(), page);
  ASSERT_TRUE(f.s.redo());
  EXPECT_EQ(f.sheets(), after);
}

TEST(DsGolden, EveryCase) {
  std::vector<fs::path> dirs;
  for (const auto& e : fs::directory_iterator(cases_dir()))
    if (e.is_directory()) dirs.push_back(e.path());
  std::ranges::sort(dirs);
  // Keeps the test from passing on an empty or half-copied folder.
  ASSERT_GE(dirs.size(), 20u);
  std::vector<std::string> kinds;
  for (const fs::path& d : dirs) {
    run_case(d);
    // Noted as written in the case file, for the count of distinct kinds below.
    kinds.push_back(read_spec(read_file(d / "command.txt")).get("kind"));
  }
  std::ranges::sort(kinds);
  // `unique` drops only neighbouring duplicates, so it needs the sort before it.
  kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
  // `DsKind` has 20 values; a kind added there needs a new case folder, a branch in `command_of`
  // and a higher number here.
  EXPECT_EQ(kinds.size(), 20u) << "every kind has a case";
}

}  // namespace
}  // namespace pelm::editor::command
