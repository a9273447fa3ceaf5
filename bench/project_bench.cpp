// Project files: container reading and printing on a 100-page design file of about 50 MB of
// generated Blueprint text; reading the pages of a design file of 10,000 sections all named "Page";
// manifest reading plus writing with 10,000 entries; listing a folder of 100,000 entries; and the
// canvas walk over 256 folders of 200 entries each (file-system cache warm).
//
// Targets: parse >= 1 GB/s, print >= 1.5 GB/s, doc_pages <= 60 ms, manifest <= 15 ms,
// list_dir <= 80 ms, canvases <= 40 ms.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "doc/bl/print.h"
#include "editor/project/container.h"
#include "editor/project/manifest.h"
#include "editor/project/pages.h"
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

}  // namespace

BENCHMARK_MAIN();
