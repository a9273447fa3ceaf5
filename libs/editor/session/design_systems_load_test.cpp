// Loading a folder of design-system files, halts, the in-place literal change and the shared
// source editors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/stack_thread.h"
#include "doc/ds/source_index.h"
#include "editor/session/design_systems.h"

namespace pelm::editor::session {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "styles-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs a mutable buffer that it
    // can change in place.
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  void write(const std::string& name, const std::string& text) const {
    // Binary mode keeps the bytes as given, which matters for the tests that write invalid UTF-8
    // or count bytes.
    std::ofstream(path / name, std::ios::binary) << text;
  }
};

Strings names_of(const DesignSystems& ds) {
  Strings out;
  for (const auto& [name, text] : ds.texts()) out.push_back(name);
  return out;
}

// Builds a set in memory by adding files to an empty one. A text that does not parse fails the
// test and gives an empty set; the error is only read on that failing path, since an expected that
// holds a value has none.
DesignSystems set_of(std::vector<std::pair<std::string, std::optional<std::string>>> files) {
  auto ds = DesignSystems{}.with_files(files);
  EXPECT_TRUE(ds) << ds.error();
  return ds ? std::move(*ds) : DesignSystems{};
}

TEST(LoadDir, ReadsTheDsFilesInByteOrderAndLaysNamedOnesOverTheDefault) {
  TempDir dir;
  dir.write("b.ds", "ds:v1\ncolor.b: #0000ff\n");
  dir.write("a.ds", "ds:v1\ncolor.a: #ff0000\n");
  dir.write("default.ds", "ds:v1\ncolor.base: #111111\n");
  dir.write("B.ds", "ds:v1\n");
  dir.write("notes.txt", "not a sheet");
  const DesignSystems ds = DesignSystems::load_dir(dir.path);
  // Byte order puts capitals first: B is 0x42 and a is 0x61. The default is sorted among the
  // others, and notes.txt is left out by its extension.
  EXPECT_EQ(names_of(ds), (Strings{"B", "a", "b", "default"}));
  EXPECT_TRUE(ds.warnings.empty());
  EXPECT_EQ(ds.dir, dir.path);
  ASSERT_TRUE(ds.sheets.default_sheet);
  ASSERT_EQ(ds.sheets.named.size(), 3u);
  // Named design systems inherit the default's tokens.
  EXPECT_TRUE(props::resolve(ds.sheets, "color.base", doc::ds::DsScope{"a", {}}));
  EXPECT_EQ(*ds.text("a"), "ds:v1\ncolor.a: #ff0000\n");
}

TEST(LoadDir, EveryUnusableFileIsOneWarningAndTheRestLoads) {
  TempDir dir;
  dir.write("good.ds", "ds:v1\ncolor.a: #ff0000\n");
  dir.write("broken.ds", "ds:v1\ncolor.a: : :\n");
  // The byte E9 opens a three-byte sequence, but the quote after it is 0x22, below 0x80, so the
  // text is refused before it is parsed.
  dir.write("latin1.ds", "ds:v1\ncolor.a: \"caf\xe9\"\n");
  // The link points at a file that loads, so its warning can only come from being a link.
  ASSERT_EQ(::symlink((dir.path / "good.ds").c_str(), (dir.path / "link.ds").c_str()), 0);
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((dir.path / "pipe.ds").c_str(), 0600), 0);
  fs::create_directory(dir.path / "folder.ds");
  {
    // The inner scope closes the stream, so its bytes are on disk before the file is resized.
    std::ofstream big(dir.path / "big.ds", std::ios::binary);
    big << "ds:v1\n";
  }
  // One byte past the limit is the smallest size that must be refused.
  fs::resize_file(dir.path / "big.ds", MAX_SHEET_BYTES + 1);
  const DesignSystems ds = DesignSystems::load_dir(dir.path);  // must not block on the FIFO
  EXPECT_EQ(names_of(ds), Strings{"good"});
  // One warning each for broken, latin1, link, pipe, folder and big; good.ds adds none.
  ASSERT_EQ(ds.warnings.size(), 6u);
  const auto warned = [&](const std::string& file, const std::string& error) {
    const std::string head = "styles " + (dir.path / file).string() + ": ";
    return std::ranges::any_of(ds.warnings, [&](const std::string& w) {
      return w.starts_with(head) && w.find(error) != std::string::npos;
    });
  };
  EXPECT_TRUE(warned("broken.ds", "line 2"));
  EXPECT_TRUE(warned("latin1.ds", "UTF-8"));
  EXPECT_TRUE(warned("link.ds", "not a regular file"));
  EXPECT_TRUE(warned("pipe.ds", "not a regular file"));
  EXPECT_TRUE(warned("folder.ds", ""));
  EXPECT_TRUE(warned("big.ds", "16 MiB"));
}

TEST(LoadDir, AFolderThatCannotBeListedGivesAnEmptySetWithOneWarning) {
  const fs::path missing = fs::temp_directory_path() / "no-such-styles-folder-62";
  const DesignSystems ds = DesignSystems::load_dir(missing);
  EXPECT_TRUE(ds.files.empty());
  ASSERT_EQ(ds.warnings.size(), 1u);
  EXPECT_TRUE(ds.warnings[0].starts_with("styles " + missing.string() + ": "));
  // Replacing files keeps the folder and its warnings.
  auto next = ds.with_files({{"default", "ds:v1\n"}});
  ASSERT_TRUE(next);
  EXPECT_EQ(next->warnings, ds.warnings);
  EXPECT_EQ(next->dir, missing);
  // The generation is not carried over like dir and warnings: the new value takes its own, so
  // caches keyed on it drop what they hold.
  EXPECT_NE(next->generation, ds.generation);
}

TEST(Halts, SortedWithTheDefaultsAmongTheOthers) {
  const DesignSystems ds = set_of({
      {"zeta", "color.z: $gone.z\n"},
      {"default", "color.x: $missing.x\n"},
      {"alpha", "color.q: $none.q\n"},
  });
  const auto m = [](const std::string& token, const std::string& target) {
    return "Token " + token + " references " + target + ", which the active design system does not define";
  };
  // Named systems are checked laid over the default, so they carry its problem too.
  EXPECT_EQ(ds.halts(), (Strings{"alpha: " + m("color.q", "none.q"), "alpha: " + m("color.x", "missing.x"),
                                 "default: " + m("color.x", "missing.x"), "zeta: " + m("color.x", "missing.x"),
                                 "zeta: " + m("color.z", "gone.z")}));
}

TEST(Halts, CarriedToTheSameNamesOnly) {
  const DesignSystems before = set_of({{"default", "color.x: $missing\n"}, {"brand", "color.y: #000000\n"}});
  (void)before.halts();
  // New sheet objects for the same names (a new default rebuilds them all).
  DesignSystems after = *before.with_files({{"default", "color.x: $missing\n"}});
  // carry_halts skips a sheet that both sets share, so the test needs distinct objects to show
  // that anything was carried.
  ASSERT_NE(after.sheets.default_sheet, before.sheets.default_sheet);
  after.carry_halts(before);
  // Peek has to come before the halts() call below, which would compute a missing list itself and
  // hide a failed carry.
  EXPECT_TRUE(after.sheets.default_sheet->halts.peek());
  EXPECT_EQ(after.halts(), before.halts());
}

TEST(SetLiteral, ChangesTheDefaultAndTheSystemsLaidOverIt) {
  // The comments and the lone CRLF show that only the literal's bytes change. Going from 8 to 12
  // also makes the text one byte longer, so everything after it moves.
  const std::string base = "ds:v1\n// sizes\nradius.md: 8   // corners\r\nradius.lg: 16\n";
  DesignSystems ds = set_of({{"default", base}, {"brand", "color.b: #000000\n"}});
  // This second holder raises the use counts, so set_literal must copy each shared object before
  // changing it. Without it the change would be made in the objects themselves and the copying
  // would go untested.
  const DesignSystems kept = ds;  // shares every object until the change
  const uint64_t gen = ds.generation;
  ASSERT_TRUE(ds.set_literal("default", "radius.md", std::nullopt, doc::ds::Value::Number{12}, "12"));
  EXPECT_NE(ds.generation, gen);
  EXPECT_EQ(*ds.text("default"), "ds:v1\n// sizes\nradius.md: 12   // corners\r\nradius.lg: 16\n");
  // The text is held both in files and in the source editor, and set_literal edits each
  // separately; they must stay equal.
  EXPECT_EQ(ds.edit_text("default")->src(), *ds.text("default"));
  const doc::ds::TokenValue twelve = doc::ds::TokenValue::Number{12};
  EXPECT_EQ(props::resolve(ds.sheets, "radius.md", {}), twelve);
  EXPECT_EQ(props::resolve(ds.sheets, "radius.md", doc::ds::DsScope{"brand", {}}), twelve);
  // The earlier value is untouched.
  EXPECT_EQ(*kept.text("default"), base);
  EXPECT_EQ(props::resolve(kept.sheets, "radius.md", {}), doc::ds::TokenValue{doc::ds::TokenValue::Number{8}});
  // Reparsing the new text gives what the fast road installed.
  const DesignSystems rebuilt = set_of({{"default", *ds.text("default")}, {"brand", "color.b: #000000\n"}});
  // Compares the brand sheet, where the default's row was replaced in the laid-over copy rather
  // than by installing again.
  EXPECT_EQ(rebuilt.sheets.named[0].second->system, ds.sheets.named[0].second->system);
}

TEST(SetLiteral, DeclinesWhereTheFastRoadCannotFollow) {
  const std::string base = "radius.md: 8\nspacing: number([4, 8])\ncolor.a: #000000\n";
  struct Case {
    const char* what;
    std::string brand;
    const char* file;
    const char* token;
    doc::ds::Value value;
    const char* literal;
  } cases[] = {
      {"a named system overrides the token", "radius.md: 10\n", "default", "radius.md", doc::ds::Value::Number{12}, "12"},
      {"a named system unsets things", "unset { radius.md }\n", "default", "radius.md", doc::ds::Value::Number{12}, "12"},
      {"a stop of a scale has no literal of its own", "", "default", "spacing.1", doc::ds::Value::Number{5}, "5"},
      {"no such file", "", "other", "radius.md", doc::ds::Value::Number{12}, "12"},
      {"no such token", "", "default", "radius.xl", doc::ds::Value::Number{12}, "12"},
      {"a literal that is not one literal", "", "default", "radius.md", doc::ds::Value::Number{12}, "1 2"},
  };
  // Most cases are refused before anything is touched. The last one gets as far as
  // replace_literal, after the file has been copied, so it also covers putting the old file back.
  for (const Case& c : cases) {
    DesignSystems ds = set_of({{"default", base}, {"brand", c.brand}});
    const uint64_t gen = ds.generation;
    // Holds the old pointers for the comparisons below, which check identity and not just equal
    // contents. It also makes the file shared, which is what lets set_literal restore the original
    // object on refusal.
    const auto before = ds.sheets;
    EXPECT_FALSE(ds.set_literal(c.file, c.token, std::nullopt, c.value, c.literal)) << c.what;
    EXPECT_EQ(ds.generation, gen) << c.what;
    EXPECT_EQ(*ds.text("default"), base) << c.what;
    EXPECT_EQ(ds.sheets.files, before.files) << c.what;
    EXPECT_EQ(ds.sheets.default_sheet, before.default_sheet) << c.what;
  }
  // A system that does not inherit is left alone, so the change goes through.
  DesignSystems alone = set_of({{"default", base}, {"brand", "inherits: none\nradius.md: 10\n"}});
  // With inherits: none the brand sheet is passed over before its own radius.md row is looked at,
  // so the default becomes 12 while brand still resolves to 10.
  EXPECT_TRUE(alone.set_literal("default", "radius.md", std::nullopt, doc::ds::Value::Number{12}, "12"));
  EXPECT_EQ(props::resolve(alone.sheets, "radius.md", doc::ds::DsScope{"brand", {}}),
            doc::ds::TokenValue{doc::ds::TokenValue::Number{10}});
}

TEST(SetLiteral, AModeBranchOfANamedSystem) {
  DesignSystems ds = set_of({{"default", "modes { theme: [light, dark] }\n"},
                             {"brand", "color.bg {\n  $default: #ffffff\n  theme.dark: #000000\n}\n"}});
  const doc::ds::ModeParts dark{{"theme", "dark"}};
  // The value goes into the parsed rows and the literal into the text, and set_literal does not
  // compare them, so the caller must pass a matching pair: 0x11 is 17.
  ASSERT_TRUE(ds.set_literal("brand", "color.bg", dark, doc::ds::Value::Color{doc::Color{17, 17, 17, 255}}, "#111111"));
  doc::ds::DsScope scope{"brand", doc::ds::Modes{}.with("theme", "dark")};
  const doc::ds::TokenValue dim = doc::ds::TokenValue::Color{doc::Color{17, 17, 17, 255}};
  EXPECT_EQ(props::resolve(ds.sheets, "color.bg", scope), dim);
  EXPECT_NE(ds.text("brand")->find("theme.dark: #111111"), std::string::npos);
}

TEST(EditText, TwoThreadsAtOnceShareOneEditor) {
  const DesignSystems ds = set_of({{"default", "color.a: #000000\n"}, {"broken", "color.b: #000000\n"}});
  for (int round = 0; round < 20; ++round) {
    // Starts each round with a file whose editor has not been made, so both threads can race to
    // build it.
    const DesignSystems fresh = *ds.with_files({{"default", "color.a: #00000" + std::to_string(round % 10) + "\n"}});
    // Declared before the threads, so both pointers outlive them even if the scope is left early.
    std::shared_ptr<const doc::ds::DsText> a, b;
    std::jthread one([&] { a = fresh.edit_text("default"); });
    std::jthread two([&] { b = fresh.edit_text("default"); });
    // Both threads must be joined before a and b are read, since nothing else orders their writes
    // with the checks.
    one.join();
    two.join();
    ASSERT_TRUE(a);
    // Shared pointers compare by address, so this proves one editor object and not two with equal
    // text.
    EXPECT_EQ(a, b);
  }
  EXPECT_FALSE(ds.edit_text("missing"));
}

}  // namespace
}  // namespace pelm::editor::session
