// Project files: container reading and printing on a 100-page design file of about 50 MB of
// generated Blueprint text; reading the pages of a design file of 10,000 sections all named "Page";
// manifest reading plus writing with 10,000 entries; listing a folder of 100,000 entries; and the
// canvas walk over 256 folders of 200 entries each (file-system cache warm).
//
// Targets: parse >= 1 GB/s, print >= 1.5 GB/s, doc_pages <= 60 ms, manifest <= 15 ms,
// list_dir <= 80 ms, canvases <= 40 ms.
//
// Crash-safe writes, on the machine's own disk (a private folder under the temporary folder),
// each with the device syncs (sync:1) and without them (sync:0): a staged save of 100 pages of
// 200 KB with every page changed (<= 400 ms) and with one changed (<= 20 ms); write_bytes_atomic
// of 1 MB (<= 0.3 ms without its two syncs); ten autosave-sized 200 KB writes into one folder
// (<= 16 ms); finish_staged completing a save cut short after 50 of its 100 pages (<= 60 ms);
// recovery_in over an autosave folder of 100 pages and 20 design systems (<= 5 ms).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "doc/bl/print.h"
#include "editor/project/container.h"
#include "editor/project/disk.h"
#include "editor/project/internal/fault_sys.h"
#include "editor/project/manifest.h"
#include "editor/project/pages.h"
#include "editor/project/recovery.h"
#include "editor/project/staged.h"
#include "editor/project/tree.h"
#include "fixtures/page_gen.h"

namespace {

using namespace pelm;
using namespace pelm::editor::project;

// 100 sections of about 500 KB each, cycling through ten generated pages.
const Container& big_container() {
  static const Container c = [] {
    std::vector<std::string> pages;
    for (uint64_t seed = 1; seed <= 10; ++seed)
      pages.push_back(doc::bl::print(bench::generate_page({.elements = 4'900, .seed = seed})));
    Container out;
    out.current = PageId{0x11};
    for (int i = 0; i < 100; ++i)
      out.sections.push_back(
          {PageId{uint64_t(2 * i + 1)}, "Page \"" + std::to_string(i) + "\"", pages[i % 10]});
    return out;
  }();
  return c;
}

const std::string& big_text() {
  static const std::string text = *container::print(big_container(), "Design.vyx");
  return text;
}

void BM_ContainerParse(benchmark::State& state) {
  const std::string& text = big_text();
  for (auto _ : state) {
    auto c = container::parse(text, "Design");
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_ContainerParse)->Unit(benchmark::kMillisecond);

void BM_ContainerPrint(benchmark::State& state) {
  const Container& c = big_container();
  size_t bytes = 0;
  for (auto _ : state) {
    auto text = container::print(c, "Design.vyx");
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_ContainerPrint)->Unit(benchmark::kMillisecond);

// The floor for both: copying the same bytes into a freshly allocated string.
void BM_CopyBaseline(benchmark::State& state) {
  const std::string& text = big_text();
  for (auto _ : state) {
    std::string copy = text;
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMillisecond);

void BM_DocPagesSameName(benchmark::State& state) {
  std::string text = "vyx:v1\n";
  for (int i = 0; i < 10'000; ++i) text += "=== page \"Page\"\nbp:v1\n---\n";
  for (auto _ : state) {
    auto pages = doc_pages_of(text, "/designs/Site.vyx");
    benchmark::DoNotOptimize(pages);
  }
}
BENCHMARK(BM_DocPagesSameName)->Unit(benchmark::kMillisecond);

void BM_ManifestParseAndWrite(benchmark::State& state) {
  Manifest m;
  for (uint64_t i = 0; i < 10'000; ++i)
    m.pages.push_back(
        {"Page " + std::to_string(i),
         "Pages/Section " + std::to_string(i % 50) + "/Page " + std::to_string(i) + ".vyx",
         PageId{2 * i + 1}});
  m.current = PageId{1};
  m.save = "00000000000000ff";
  const std::string text = Manifest::to_json(m);
  for (auto _ : state) {
    auto back = Manifest::parse(text);
    std::string again = Manifest::to_json(*back);
    benchmark::DoNotOptimize(again);
  }
  state.counters["KB"] = double(text.size()) / 1e3;
}
BENCHMARK(BM_ManifestParseAndWrite)->Unit(benchmark::kMillisecond);

// A private temporary folder for the file-system benchmarks, removed at exit.
const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pelm-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch(), ec);
    });
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

void touch(const std::filesystem::path& p) {
  std::ofstream(p, std::ios::binary).put('x');
}

void BM_ListDir100k(benchmark::State& state) {
  const auto root = scratch() / "list";
  if (!std::filesystem::exists(root / "Big")) {
    std::filesystem::create_directories(root / "Big");
    const char* kinds[] = {".vyx", ".png", ".txt", ".bl"};
    for (int i = 0; i < 100'000; ++i) {
      if (i % 1000 == 0) {
        std::filesystem::create_directory(root / "Big" / ("Folder " + std::to_string(i)));
      } else {
        touch(root / "Big" / ("File " + std::to_string(i) + kinds[i % 4]));
      }
    }
  }
  size_t left_out = 0;
  for (auto _ : state) {
    auto l = list_dir(root, "Big");
    left_out = l->left_out;
    benchmark::DoNotOptimize(l);
  }
  state.counters["left_out"] = double(left_out);
}
BENCHMARK(BM_ListDir100k)->Unit(benchmark::kMillisecond);

const std::filesystem::path& walk_fixture() {
  static const std::filesystem::path root = [] {
    const auto root = scratch() / "walk";
    // The root, 15 folders and 16 sub-folders in each: 256 folders of 200 entries each.
    for (int a = 0; a < 15; ++a) {
      for (int b = 0; b <= 16; ++b) {
        const auto dir = b == 0
                             ? root / ("Area " + std::to_string(a))
                             : root / ("Area " + std::to_string(a)) / ("Part " + std::to_string(b));
        std::filesystem::create_directories(dir);
        const int files = b == 0 ? 184 : 200;
        for (int i = 0; i < files; ++i)
          touch(dir / ("Item " + std::to_string(i) + (i % 2 ? ".vyx" : ".png")));
      }
    }
    for (int i = 0; i < 185; ++i) touch(root / ("Top " + std::to_string(i) + ".vyx"));
    return root;
  }();
  return root;
}

void BM_Canvases256x200(benchmark::State& state) {
  const auto& root = walk_fixture();
  size_t found = 0;
  bool complete = false;
  for (auto _ : state) {
    auto w = canvases(root);
    found = w.files.size();
    complete = w.complete;
    benchmark::DoNotOptimize(w);
  }
  state.counters["canvases"] = double(found);
  state.counters["complete"] = complete ? 1 : 0;
}
BENCHMARK(BM_Canvases256x200)->Unit(benchmark::kMillisecond);

// The floor of the walk: reading the same 256 folders with opendir and readdir alone.
void BM_ReaddirBaseline256x200(benchmark::State& state) {
  const auto& root = walk_fixture();
  size_t entries = 0;
  for (auto _ : state) {
    entries = 0;
    std::vector<std::string> queue{root.string()};
    for (size_t q = 0; q < queue.size(); ++q) {
      DIR* d = ::opendir(queue[q].c_str());
      if (!d) continue;
      while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        ++entries;
        if (e->d_type == DT_DIR) queue.push_back(queue[q] + "/" + e->d_name);
      }
      ::closedir(d);
    }
    benchmark::DoNotOptimize(queue);
  }
  state.counters["entries"] = double(entries);
}
BENCHMARK(BM_ReaddirBaseline256x200)->Unit(benchmark::kMillisecond);

// ---- Crash-safe writes ------------------------------------------------------------------------

// A private folder on the machine's disk, removed at exit.
const std::filesystem::path& disk_dir() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pelm-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(disk_dir(), ec);
    });
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

// A seam that skips the device syncs (sync:0) and otherwise calls through.
struct NoSync : internal::FaultSys {
  int sync(int) override { return 0; }
};

std::string page_text(int i, char tag) {
  std::string s = "bp:v1\n---\nframe P" + std::to_string(i) + "\n";
  s.resize(200'000, tag);
  return s;
}

// A project folder of 100 pages saved once; the job for the next save.
SaveJob saved_project(const std::filesystem::path& root) {
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  SaveJob job;
  job.root = root;
  for (int i = 0; i < 100; ++i) {
    const std::string file = "Pages/P" + std::to_string(i) + ".vyx";
    job.pages.push_back({PageId::of_file(file), "P" + std::to_string(i), file, page_text(i, 'a')});
  }
  job.current = job.pages[0].id;
  job.trash = [](const std::filesystem::path&) -> std::expected<void, std::string> { return {}; };
  NoSync quick;
  internal::SysScope scope(quick);
  if (!save_staged(job)) std::abort();
  for (const auto& p : job.pages) job.known[p.id] = p.file;
  return job;
}

void BM_StagedSave100(benchmark::State& state) {
  const bool sync = state.range(0) != 0;
  const int changed = int(state.range(1));
  SaveJob job = saved_project(disk_dir() / "save");
  NoSync quick;
  std::optional<internal::SysScope> scope;
  if (!sync) scope.emplace(quick);
  char tag = 'b';
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      auto& p = job.pages[size_t(i)];
      p.write = i < changed;
      if (p.write) p.bytes[100] = tag;
    }
    tag = tag == 'b' ? 'c' : 'b';
    if (!save_staged(job)) state.SkipWithError("save failed");
  }
  state.counters["pages"] = changed;
}
BENCHMARK(BM_StagedSave100)
    ->ArgNames({"sync", "changed"})
    ->Args({1, 100})
    ->Args({0, 100})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

void BM_WriteBytesAtomic1MB(benchmark::State& state) {
  const std::string bytes(1'000'000, 'x');
  const auto path = disk_dir() / "atomic.vyx";
  NoSync quick;
  std::optional<internal::SysScope> scope;
  if (state.range(0) == 0) scope.emplace(quick);
  for (auto _ : state) {
    if (!write_bytes_atomic(path, bytes)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
// The floor of a replacing write on this disk: open, write and rename over the old file, with no
// sync, no checks and no temporary name. On ext4 the rename over an existing file makes the kernel
// allocate and start writing the new data at once.
void BM_ReplaceFloor1MB(benchmark::State& state) {
  const std::string bytes(1'000'000, 'x');
  const auto path = disk_dir() / "floor.vyx";
  const auto tmp = disk_dir() / "floor.tmp";
  for (auto _ : state) {
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
      state.SkipWithError("write failed");
    ::close(fd);
    ::rename(tmp.c_str(), path.c_str());
  }
}
BENCHMARK(BM_ReplaceFloor1MB)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_WriteBytesAtomic1MB)->ArgName("sync")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_Autosave10x200KB(benchmark::State& state) {
  const auto dir = disk_dir() / "autosave";
  std::filesystem::create_directories(dir);
  std::vector<std::string> pages;
  for (int i = 0; i < 10; ++i) pages.push_back(page_text(i, 'z'));
  NoSync quick;
  std::optional<internal::SysScope> scope;
  if (state.range(0) == 0) scope.emplace(quick);
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      if (!write_bytes_atomic(dir / (std::to_string(i) + ".bl"), pages[size_t(i)]))
        state.SkipWithError("write failed");
    }
  }
}
BENCHMARK(BM_Autosave10x200KB)->ArgName("sync")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The staging of a committed save of 100 pages whose first 50 pages were already moved.
void BM_FinishStaged50of100(benchmark::State& state) {
  const auto root = disk_dir() / "finish";
  SaveJob job = saved_project(root);
  Manifest m;
  for (const auto& p : job.pages) m.pages.push_back({p.name, p.file, p.id});
  m.save = "00000000000000aa";
  const auto staged = staging_dir(root, *m.save);
  NoSync quick;
  std::optional<internal::SysScope> scope;
  if (state.range(0) == 0) scope.emplace(quick);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::create_directories(staged);
    for (int i = 50; i < 100; ++i) {
      std::ofstream(staged_page(staged, job.pages[size_t(i)].id), std::ios::binary)
          << job.pages[size_t(i)].bytes;
    }
    std::ofstream(staged / "plan.json") << plan_json({});
    ::sync();  // a committed save had synced its staged files before it was cut short
    state.ResumeTiming();
    auto f = finish_staged(root, m, job.trash);
    if (!f.pages.empty()) state.SkipWithError("pages kept");
  }
}
BENCHMARK(BM_FinishStaged50of100)->ArgName("sync")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// An autosave that holds nothing new: the whole folder is compared (the slowest answer).
void BM_RecoveryIn100x20(benchmark::State& state) {
  const auto root = disk_dir() / "recovery";
  Manifest m;
  for (int i = 0; i < 100; ++i) {
    const std::string file = "Pages/P" + std::to_string(i) + ".vyx";
    m.pages.push_back({"P" + std::to_string(i), file, PageId::of_file(file)});
  }
  std::filesystem::create_directories(root / ".vyx/autosave/Styles");
  std::filesystem::create_directories(root / "Styles");
  std::ofstream(root / ".vyx/project.json") << Manifest::to_json(m);
  std::ofstream(root / ".vyx/autosave/project.json") << Manifest::to_json(m);
  for (int i = 0; i < 20; ++i) {
    const std::string name = "System" + std::to_string(i) + ".ds";
    const std::string text(20'000, char('a' + i));
    std::ofstream(root / ".vyx/autosave/Styles" / name) << text;
    std::ofstream(root / "Styles" / name) << text;
  }
  for (auto _ : state) {
    auto r = recovery_in(root);
    if (r) state.SkipWithError("unexpected recovery");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RecoveryIn100x20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
