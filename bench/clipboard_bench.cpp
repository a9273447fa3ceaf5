// The clipboard on a generated 100,000-element page: copying about 10,000 elements (about 1 MB of
// rows) against a plain print of the same roots, pasting them through the command driver with
// settling against a plain parse of the text, undoing that paste, replacing 100 selected
// elements with a 100-element clip, and bringing 100 new 1 MB images into a design against cp.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "doc/layout/test_pages.h"
#include "editor/clipboard/assets.h"
#include "editor/command/execute.h"
#include "editor/structure/clipboard.h"
#include "editor/structure/settle.h"
#include "editor/structure/structure.h"
#include "editor/tool/create.h"
#include "fixtures/median_reporter.h"
#include "fixtures/page_gen.h"

namespace {

using namespace pelm;
using editor::session::Session;
namespace fs = std::filesystem;

// Every call generates the page afresh and opens a separate session on it, so edits and selections
// made in one session do not reach another. The settling hooks wrap the command hooks, so pastes
// here pay for settling as well as for the edit.
Session open_page() {
  auto hooks = editor::structure::with_settling(editor::command::with_commands({}));
  return Session::open(bench::generate_page({.elements = 100'000}),
                       std::make_shared<doc::layout::testing::FakeMeasurer>(), hooks);
}

// The page with about 10,000 elements selected: top-level subtrees taken in order.
Session& session() {
  // Built on the first call and then shared by most benchmarks here, so each of them has to leave
  // the page and the selection as it found them.
  static Session s = [] {
    Session s = open_page();
    std::vector<doc::Id> picked;
    uint64_t count = 0;
    for (uint64_t r : s.index.roots) {
      // The check comes before a root is added, so subtrees are taken whole and the total may pass
      // 10,000: with 9,990 counted, a root of 40 elements is still taken, and the loop stops at
      // 10,030.
      if (count >= 10'000) break;
      const auto& n = s.index.nodes[r];
      picked.push_back(n.id);
      // A subtree fills the index from its root up to, but not including, `end`, so the difference
      // counts the root too: a root at 5 with end 12 adds 7.
      count += n.end - r;
    }
    s.selection.set(picked);
    return s;
  }();
  return s;
}

// The clipboard text of the selection, made while the selection is still the copied one.
const std::string& copied() {
  // The text is fixed by the first call, so a benchmark has to call this before it changes the
  // selection. If the copy fails, the text is empty.
  static const std::string text = editor::structure::copy(session()).value_or("");
  return text;
}

void BM_Copy(benchmark::State& state) {
  Session& s = session();
  for (auto _ : state) benchmark::DoNotOptimize(editor::structure::copy(s));
  // Read after the loop, so that making the shared text on its first use is not timed.
  state.counters["bytes"] = double(copied().size());
}
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond);

void BM_PrintSameRoots(benchmark::State& state) {
  Session& s = session();
  doc::Document doc;
  // The selected elements are copied into a bare document before the loop, leaving only the print
  // in the timing. Each selected id must still be live, since the result is used without a check.
  for (doc::Id id : s.selection.ids) doc.roots.push_back(*s.live(id));
  doc.has_end = true;
  for (auto _ : state) benchmark::DoNotOptimize(doc::bl::print(doc));
}
BENCHMARK(BM_PrintSameRoots)->Unit(benchmark::kMillisecond);

void BM_Paste(benchmark::State& state) {
  Session& s = session();
  const std::string& text = copied();
  // A copy, not a reference: the loop empties the selection and needs the old ids to put it back.
  const std::vector<doc::Id> selection = s.selection.ids;
  for (auto _ : state) {
    // Each paste starts with nothing selected. This reset is inside the timed part; the undo and
    // the restored selection are not. Without the undo the page would grow by about 10,000
    // elements per run.
    s.selection.set(std::vector<doc::Id>{});
    auto u = editor::structure::paste(s, text, std::nullopt);
    state.PauseTiming();
    if (!u) state.SkipWithError(u.error().message().c_str());
    (void)s.undo();
    s.selection.set(selection);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Paste)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseText(benchmark::State& state) {
  // The parsed document is a temporary, so releasing it counts in the time as well.
  for (auto _ : state) benchmark::DoNotOptimize(doc::bl::parse(copied()));
}
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UndoPaste(benchmark::State& state) {
  Session& s = session();
  const std::string& text = copied();
  const std::vector<doc::Id> selection = s.selection.ids;
  for (auto _ : state) {
    state.PauseTiming();
    // The paste is only preparation here, so the clock stands still until the undo. That undo also
    // returns the page to its starting size for the next run.
    s.selection.set(std::vector<doc::Id>{});
    if (!editor::structure::paste(s, text, std::nullopt)) state.SkipWithError("paste failed");
    state.ResumeTiming();
    auto u = s.undo();
    benchmark::DoNotOptimize(u);
    state.PauseTiming();
    s.selection.set(selection);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UndoPaste)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under every paste: one rectangle created through the same driver on the same page
// (its settle and fitting see the 100,000-element page just as a paste's do).
void BM_CreateOneRectangle(benchmark::State& state) {
  Session& s = session();
  const std::vector<doc::Id> selection = s.selection.ids;
  const editor::command::Command create{editor::command::Create{
      std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      editor::create::Shape{editor::create::Shape::Rectangle{}}, 10, 10, 20, 20}};
  for (auto _ : state) {
    // Runs through the session's own `execute`. The undo below keeps rectangles from piling up, so
    // every run meets the same page.
    auto u = s.execute(editor::command::wrap(create));
    state.PauseTiming();
    if (!u) state.SkipWithError(u.error().message().c_str());
    (void)s.undo();
    s.selection.set(selection);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateOneRectangle)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 leaves of the page replaced by a clip of 100 leaves.
void BM_PasteReplace100(benchmark::State& state) {
  // A session of its own, so replacing elements here cannot disturb the shared selection or the
  // copied text. It is static because the library may call this function several times while it
  // settles on an iteration count.
  static Session s = open_page();
  std::vector<doc::Id> leaves;
  for (const auto& n : s.index.nodes)
    if (n.children.empty() && n.kind == editor::session::Kind::Rect && !n.locked && !n.hidden &&
        leaves.size() < 200)
      leaves.push_back(n.id);
  // The clip comes from leaves 100 to 199 and the targets are leaves 0 to 99, so no element is
  // replaced by its own copy. The page must therefore hold at least 200 unlocked, visible,
  // childless rectangles.
  s.selection.set(std::span(leaves).subspan(100, 100));
  const std::string clip = *editor::structure::copy(s);
  const std::vector<doc::Id> targets(leaves.begin(), leaves.begin() + 100);
  for (auto _ : state) {
    // Selected by the same ids on every run, which works because the undo has brought the targets
    // back.
    s.selection.set(targets);
    auto u = editor::structure::paste_replace(s, clip);
    state.PauseTiming();
    if (!u) state.SkipWithError(u.error().message().c_str());
    (void)s.undo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PasteReplace100)->Unit(benchmark::kMillisecond)->UseRealTime();

// A private folder with 100 distinct 1 MB files that sniff as PNG.
struct Images {
  fs::path root;
  // Pairs a reference, as a design would write it, with the file it stands for: "../shared/i7.png"
  // goes with src/i7.png under `root`.
  std::vector<editor::clipboard::AssetRow> rows;
  std::set<std::string> refs;
  Images() {
    // `mkdtemp` writes the final name over the X's in place, so it needs a writable string.
    std::string tmpl = (fs::temp_directory_path() / "pelm-clip-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    fs::create_directories(root / "src");
    // The fixed seed gives the same bytes on every run, and one generator runs on through all the
    // files, so their contents differ.
    std::mt19937_64 rng(66);
    for (int i = 0; i < 100; ++i) {
      std::string bytes(1 << 20, '\0');
      // The size is a multiple of 8, so the last 8-byte write ends exactly at the end of the
      // string.
      for (size_t k = 0; k < bytes.size(); k += 8) {
        const uint64_t v = rng();
        std::memcpy(bytes.data() + k, &v, 8);
      }
      // Written after the random fill, which would otherwise overwrite the signature.
      std::memcpy(bytes.data(), "\x89PNG\r\n\x1a\n", 8);
      const fs::path p = root / "src" / ("i" + std::to_string(i) + ".png");
      std::ofstream(p, std::ios::binary) << bytes;
      rows.emplace_back("../shared/i" + std::to_string(i) + ".png", p);
      refs.insert(rows.back().first);
    }
  }
  ~Images() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Empties the design folder by deleting and recreating it, so files from the previous run cannot
  // spare the next one any copying. Both image benchmarks use this same folder; the sources in src
  // stay untouched.
  fs::path fresh_design() const {
    std::error_code ec;
    fs::remove_all(root / "design", ec);
    fs::create_directories(root / "design");
    return root / "design";
  }
};

const Images& images() {
  static const Images i;
  return i;
}

void BM_BringIn100Images(benchmark::State& state) {
  // The first call writes about 100 MB of files, so it is made before the loop.
  const Images& img = images();
  editor::session::AssetRoots roots;
  for (auto _ : state) {
    state.PauseTiming();
    roots.folder = roots.store = img.fresh_design();
    state.ResumeTiming();
    auto map = editor::clipboard::bring_in(roots, img.rows, img.refs);
    if (map.size() != 100) state.SkipWithError("not every image was brought in");
  }
}
BENCHMARK(BM_BringIn100Images)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cp100Images(benchmark::State& state) {
  const Images& img = images();
  const std::string command =
      "cp " + (img.root / "src").string() + "/*.png " + (img.root / "design").string() + "/";
  for (auto _ : state) {
    state.PauseTiming();
    img.fresh_design();
    state.ResumeTiming();
    // The time includes starting the shell, which expands the *.png pattern, and starting cp.
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
}
// Wall time matters here: cp works in a child process, whose CPU time is not counted as this
// process's own.
BENCHMARK(BM_Cp100Images)->Unit(benchmark::kMillisecond)->UseRealTime();

// Adds the target lines after the base class has finished. A missed target is only printed; the
// exit status does not change.
class RatioReporter : public bench::MedianReporter {
 public:
  RatioReporter() : MedianReporter(Clock::Real) {}
  void Finalize() override {
    MedianReporter::Finalize();
    limit("BM_Copy", 10);
    ratio("BM_Copy", "BM_PrintSameRoots", "copy / print of the same roots", 2);
    limit("BM_Paste", 60);
    ratio("BM_Paste", "BM_ParseText", "paste / parse of its text", 5);
    limit("BM_UndoPaste", 30);
    limit("BM_PasteReplace100", 40);
    ratio("BM_BringIn100Images", "BM_Cp100Images", "bring_in / cp of 100 new 1 MB images", 1.2);
  }

 private:
  void limit(const char* name, double ms) {
    const auto t = time(name);
    // A benchmark without a time, such as one left out by a filter, gets no line.
    if (!t) return;
    std::printf("%s = %.2f ms (target <= %.0f ms) %s\n", name, *t, ms, *t <= ms ? "met" : "MISSED");
  }
  void ratio(const char* ours, const char* plain, const char* what, double most) {
    const auto a = time(ours), b = time(plain);
    if (!a || !b) return;
    // The unrounded ratio is compared, so 1.204 against a target of 1.2 prints as 1.20 and still
    // counts as MISSED.
    std::printf("%s = %.2f (target <= %.1f) %s\n", what, *a / *b, most,
                *a / *b <= most ? "met" : "MISSED");
  }
};

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the custom reporter can be passed in.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // `Initialize` removes the flags it knows; anything left over ends the program before a
  // benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
