// Golden cases of the source editor: each folder of ds/testdata/edit/ holds before.ds, an edit
// (edit.txt) and the expected after.ds. Every case checks the new text byte for byte, that it
// parses, what its catalog resolves, that its line ends match the file's, that every comment of
// the old text is still there (except those the case names as going with removed code), and that
// a trailing hide/pin block stays last.
//
// edit.txt holds "key: value" lines: op (the operation), its arguments (name, key, value, type,
// to, prefix, brand, modes, axis, values, index, stop, text), any number of
//   expect: <token> [<axis.value> ...] = <display form, or none>
// lines, and "dropped: <comment>" lines. Lists are comma-separated; keys are axis.value pairs.
// Run with PELM_UPDATE_GOLDEN=1 to write after.ds from the current output (then read the diff).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "doc/ds/edit_test_support.h"
#include "doc/ds/name_rules.h"
#include "doc/ds/source_index.h"

namespace pelm::doc::ds {
namespace {

namespace fs = std::filesystem;
using testing::resolved;

fs::path cases_dir() {
  return fs::path(PELM_TESTDATA) / "ds" / "testdata" / "edit";
}

std::string read_file(const fs::path& p) {
  // Binary mode keeps carriage returns, which the byte comparison and the line-end check depend
  // on. A file that cannot be opened reads as empty text.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Carriage returns count as blanks here, so an edit.txt with CRLF line ends reads the same as one
// with LF.
std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// Blank input gives an empty list, but empty pieces between separators are kept: "a,,b" gives "a",
// "" and "b".
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  if (trim(s).empty()) return out;
  size_t from = 0;
  for (;;) {
    size_t at = s.find(sep, from);
    out.push_back(trim(s.substr(from, at == std::string_view::npos ? at : at - from)));
    if (at == std::string_view::npos) return out;
    from = at + 1;
  }
}

// One edit.txt, read. A repeated argument key keeps its last value, while expect and dropped lines
// add up.
struct Spec {
  std::map<std::string, std::string> args;
  std::vector<std::string> expects;
  std::vector<std::string> dropped;

  // Tells a missing argument from an empty one. set_description depends on it: without a text line
  // it receives nullopt, with an empty one it receives "".
  std::optional<std::string> opt(const std::string& k) const {
    auto it = args.find(k);
    if (it == args.end()) return std::nullopt;
    return it->second;
  }
  std::string get(const std::string& k) const { return opt(k).value_or(""); }
};

Spec read_spec(const std::string& text) {
  Spec spec;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (trim(line).empty() || trim(line)[0] == '#') continue;
    // The first colon ends the key, so values may hold colons themselves, as in "modes: theme:
    // dark".
    size_t colon = line.find(':');
    std::string key = trim(std::string_view(line).substr(0, colon));
    std::string value = trim(std::string_view(line).substr(colon + 1));
    if (key == "expect")
      spec.expects.push_back(value);
    else if (key == "dropped")
      spec.dropped.push_back(value);
    else
      spec.args[key] = value;
  }
  return spec;
}

// Reads "theme.dark, density.compact" as the pairs (theme, dark) and (density, compact), splitting
// each at its first dot.
ModeParts mode_pairs(std::string_view text) {
  ModeParts out;
  for (const std::string& k : split(text, ',')) {
    size_t dot = k.find('.');
    out.emplace_back(k.substr(0, dot), k.substr(dot + 1));
  }
  return out;
}

// Maps the op line to one editor call. An unknown op comes back as an error, so a misspelt case
// fails instead of passing unnoticed.
Edit run(const DsText& t, const Spec& s, std::span<const ModeAxis> axes) {
  const std::string op = s.get("op");
  // Without a key line the edit gets nullopt, which addresses the value outside any mode.
  auto key = [&]() -> std::optional<ModeParts> {
    if (auto k = s.opt("key")) return mode_pairs(*k);
    return std::nullopt;
  };
  if (op == "insert_token") return t.insert_token(s.get("name"), s.get("value"), s.opt("type"));
  if (op == "set_value") return t.set_value(s.get("name"), key(), s.get("value"), axes);
  if (op == "rename")
    return t.rename(s.get("name"), s.get("to"),
                    s.get("prefix") == "yes" ? Prefix::Yes : Prefix::No);
  if (op == "duplicate") return t.duplicate(s.get("name"), s.get("to"));
  if (op == "set_description") return t.set_description(s.get("name"), s.opt("text"));
  if (op == "remove") {
    std::string name = s.get("name");
    // remove yields changes rather than a text, so apply has to carry them out on the source to
    // give the same kind of result as the other operations.
    return apply(t.src(), t.remove([&](std::string_view n) { return under(n, name); }));
  }
  if (op == "set_active") {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& p : split(s.get("modes"), ',')) {
      // Unlike keys, these pairs are written with a colon: "theme: dark, density: compact".
      size_t colon = p.find(':');
      pairs.emplace_back(trim(p.substr(0, colon)), trim(p.substr(colon + 1)));
    }
    // The view passed on the next line points into this string, so it needs a name that lives
    // through the call.
    auto brand = s.opt("brand");
    return t.set_active(brand ? std::optional<std::string_view>(*brand) : std::nullopt, pairs);
  }
  if (op == "add_axis") return t.add_axis(s.get("axis"), split(s.get("values"), ','));
  if (op == "add_mode_value") {
    auto out = t.add_mode_value(s.get("axis"), s.get("value"));
    // An absent result becomes an error here, so that check_case can report it like any refused
    // edit.
    if (!out) return std::unexpected(EditError{"no such axis"});
    return *out;
  }
  // value_name is a view into this string, which therefore has to outlive the calls below. Without
  // a value line they get nullopt in place of a mode value.
  auto value = s.opt("value");
  std::optional<std::string_view> value_name =
      value ? std::optional<std::string_view>(*value) : std::nullopt;
  if (op == "rename_mode") return t.rename_mode(s.get("axis"), value_name, s.get("to"), axes);
  if (op == "remove_mode") return t.remove_mode(s.get("axis"), value_name, axes);
  // A clear_mode case must have a key line, since the optional is dereferenced without a test.
  if (op == "clear_mode") return t.clear_mode(s.get("name"), *key(), axes);
  if (op == "set_seed") return t.set_seed(s.get("name"), s.get("value"));
  if (op == "set_stop")
    return t.set_stop(s.get("name"), std::stoul(s.get("index")), s.get("value"));
  if (op == "set_boundary") return t.set_boundary(s.get("name"), s.get("stop"), s.get("value"));
  return std::unexpected(EditError{"unknown op " + op});
}

// Sorted texts without positions, so a comment that an edit moves still counts as kept.
std::vector<std::string> comment_texts(std::string_view src) {
  std::vector<std::string> out;
  for (SrcSpan c : comment_spans(src)) out.emplace_back(src.substr(c.start, c.size()));
  std::sort(out.begin(), out.end());
  return out;
}

bool ends_with_hide_or_pin(const DsText& t) {
  return !t.stmts().empty() &&
         (t.stmts().back().kind.is<StmtKind::Hide>() || t.stmts().back().kind.is<StmtKind::Pin>());
}

// A failed ASSERT leaves only this function, so the remaining folders are still checked; the trace
// names the folder in each failure.
void check_case(const fs::path& dir) {
  SCOPED_TRACE(dir.filename().string());
  std::string before = read_file(dir / "before.ds");
  Spec spec = read_spec(read_file(dir / "edit.txt"));
  auto old_ds = parse(before);
  ASSERT_TRUE(old_ds) << old_ds.error().text();
  // The axes come from the text before the edit, as the editor works on that text.
  std::vector<ModeAxis> axes = old_ds->modes();
  auto text = DsText::build(before);
  ASSERT_TRUE(text) << text.error().message;

  Edit edit = run(*text, spec, axes);
  ASSERT_TRUE(edit) << edit.error().message;
  const std::string& after = *edit;
  // The temporary stream closes at the end of this statement, so the comparison below already
  // reads the new file. The checks after it still run in update mode, and a refused edit never
  // gets this far.
  if (std::getenv("PELM_UPDATE_GOLDEN")) std::ofstream(dir / "after.ds", std::ios::binary) << after;
  EXPECT_EQ(after, read_file(dir / "after.ds"));

  auto new_ds = parse(after);
  ASSERT_TRUE(new_ds) << new_ds.error().text();
  for (const std::string& e : spec.expects) {
    size_t eq = e.find('=');
    // For "x theme.dark = #222" the words are x and theme.dark, so x is resolved with theme set to
    // dark and must show #222. The blank before the equals sign yields an empty word, which is
    // erased.
    std::vector<std::string> words = split(e.substr(0, eq), ' ');
    words.erase(std::remove(words.begin(), words.end(), ""), words.end());
    ModeParts modes;
    for (size_t i = 1; i < words.size(); ++i) {
      ModeParts p = mode_pairs(words[i]);
      modes.insert(modes.end(), p.begin(), p.end());
    }
    EXPECT_EQ(resolved(after, words[0], modes), trim(e.substr(eq + 1))) << e;
  }

  bool crlf = line_break(before) == "\r\n";
  // Every line feed must follow a carriage return if the old text used CRLF, and none may if it
  // did not, so mixed line ends fail.
  for (size_t i = after.find('\n'); i != std::string::npos; i = after.find('\n', i + 1))
    ASSERT_EQ(i > 0 && after[i - 1] == '\r', crlf) << "line end at byte " << i;

  std::vector<std::string> kept = comment_texts(after), expected = comment_texts(before);
  for (const std::string& d : spec.dropped) {
    // Each dropped line takes out one copy of its comment and must name one that the old text
    // really had.
    auto it = std::find(expected.begin(), expected.end(), d);
    ASSERT_NE(it, expected.end()) << "no comment " << d;
    expected.erase(it);
  }
  // Only losses count; comments that the edit adds are allowed.
  for (const std::string& c : expected)
    EXPECT_NE(std::find(kept.begin(), kept.end(), c), kept.end()) << "lost comment " << c;

  // The rule applies only to files whose last statement was already a hide or pin.
  if (ends_with_hide_or_pin(*text)) {
    auto new_text = DsText::build(after);
    ASSERT_TRUE(new_text);
    EXPECT_TRUE(ends_with_hide_or_pin(*new_text));
  }
}

TEST(DsEditGolden, EveryCaseMatchesItsAfterText) {
  std::vector<fs::path> dirs;
  for (const auto& entry : fs::directory_iterator(cases_dir()))
    if (entry.is_directory()) dirs.push_back(entry.path());
  // Directory order is unspecified, so sorting keeps the order of failures the same between
  // machines.
  std::sort(dirs.begin(), dirs.end());
  // A wrong or nearly empty folder would otherwise pass with hardly any case run.
  ASSERT_GE(dirs.size(), 15u);
  for (const fs::path& dir : dirs) check_case(dir);
}

}  // namespace
}  // namespace pelm::doc::ds
