// Blueprint reading and printing on a generated page of 100,000 elements (about 12 MB of text):
// page reads, verbatim prints of the unedited page, canonical prints of the fully edited page, and
// the authoring reader on 1 MiB of rows; and a vector with 200,000 commented region fill rows.
#include <benchmark/benchmark.h>

#include <string>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "doc/bl/roundtrip.h"
#include "fixtures/page_gen.h"

namespace {

using namespace pelm;

const std::string& page_text() {
  static const std::string text = doc::bl::print(bench::generate_page({.elements = 100'000}));
  return text;
}

const doc::Document& read_page() {
  static const doc::Document page = *doc::bl::parse(page_text());
  return page;
}

// About 1 MiB of authoring rows: the page's rows without their ids.
const std::string& authoring_rows() {
  static const std::string rows = [] {
    const std::string& text = page_text();
    std::string out;
    size_t start = text.find("---\n") + 4;
    while (start < text.size() && out.size() < (1u << 20)) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + start, end - start);
      const size_t indent = line.find_first_not_of(' ');
      if (indent != std::string_view::npos) {
        // Rows lose their ids; continuation rows stay as they are.
        const bool id_row = line.size() > indent + 17 && line[indent + 16] == ' ' &&
                            doc::Id::parse(line.substr(indent, 16)).has_value();
        out.append(line.substr(0, indent));
        out.append(line.substr(id_row ? indent + 17 : indent));
        out += '\n';
      }
      start = end + 1;
    }
    return out;
  }();
  return rows;
}

// Reading only: releasing the page afterwards is left out of the timing (see BM_ReleasePage).
void BM_ParsePage(benchmark::State& state) {
  const std::string& text = page_text();
  for (auto _ : state) {
    auto page = doc::bl::parse(text);
    if (!page) state.SkipWithError(page.error().to_string().c_str());
    benchmark::DoNotOptimize(page);
    state.PauseTiming();  // releasing the page is not reading it
    page = std::unexpected(doc::bl::ParseError{});
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParsePage)->Unit(benchmark::kMillisecond);

void BM_ReleasePage(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto page = doc::bl::parse(page_text());
    state.ResumeTiming();
    page = std::unexpected(doc::bl::ParseError{});
  }
}
BENCHMARK(BM_ReleasePage)->Unit(benchmark::kMillisecond);

void BM_PrintVerbatim(benchmark::State& state) {
  const doc::Document& page = read_page();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = doc::bl::print(page);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PrintVerbatim)->Unit(benchmark::kMillisecond);

void BM_PrintCanonical(benchmark::State& state) {
  doc::Document page = read_page();
  doc::bl::mark_all_edited(page);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = doc::bl::print(page);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PrintCanonical)->Unit(benchmark::kMillisecond);

void BM_ParseAuthoring1MiB(benchmark::State& state) {
  const std::string& rows = authoring_rows();
  for (auto _ : state) {
    uint64_t next = 1;
    auto doc = doc::bl::parse_authoring(rows, [&] { return doc::Id{next++}; });
    if (!doc) state.SkipWithError(doc.error().to_string().c_str());
    benchmark::DoNotOptimize(doc);
    state.PauseTiming();  // releasing the rows is not reading them
    doc = std::unexpected(doc::bl::ParseError{});
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rows.size()));
}
BENCHMARK(BM_ParseAuthoring1MiB)->Unit(benchmark::kMillisecond);

// One vector with 200,000 region fill rows, each for its own region and each under a comment
// line: reading groups the comments by region and printing finds each region's group, both in
// time linear in the rows.
const std::string& region_rows_text() {
  static const std::string text = [] {
    std::string out = "bp:v1\n---\n0000000000000001 v(nodes[(0,0),(1,1)])\n";
    for (uint32_t r = 1; r <= 200'000; ++r) {
      out += "  // region " + std::to_string(r) + "\n";
      out += "  vr(r" + std::to_string(r) + ") f[(#FF0000)]\n";
    }
    return out;
  }();
  return text;
}

void BM_ParseRegionRows200k(benchmark::State& state) {
  const std::string& text = region_rows_text();
  for (auto _ : state) {
    auto page = doc::bl::parse(text);
    if (!page) state.SkipWithError(page.error().to_string().c_str());
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseRegionRows200k)->Unit(benchmark::kMillisecond);

void BM_PrintRegionRows200kCanonical(benchmark::State& state) {
  doc::Document page = *doc::bl::parse(region_rows_text());
  doc::bl::mark_all_edited(page);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = doc::bl::print(page);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PrintRegionRows200kCanonical)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
