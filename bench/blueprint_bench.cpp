// Blueprint reading and printing on a generated page of 100,000 elements (about 12 MB of text):
// page reads, verbatim prints of the unedited page, canonical prints of the fully edited page, and
// the authoring reader on 1 MiB of rows; and a vector with 200,000 commented region fill rows.
// As a yardstick, the same page written as XML (one element per row, one attribute per property,
// text as character data) is read by pugixml's DOM parser; BM_ParsePageVsXmlPeer reports our
// reading time divided by pugixml's as `ratio`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "doc/bl/kind.h"
#include "doc/bl/lex.h"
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

void append_xml_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

// The page as XML: each element a tag named after its kind with an `id` attribute and one
// attribute per word of its row; a text's content as character data; children nested.
const std::string& page_xml() {
  static const std::string xml = [] {
    const doc::Document& page = read_page();
    std::string out = "<?xml version=\"1.0\"?>\n<page>\n";
    struct Frame {
      const doc::Element* e;
      size_t next;
    };
    std::vector<Frame> stack;
    std::vector<std::string_view> words;
    auto open = [&](const doc::Element& e) {
      out += '<';
      out += e.kind.name();
      out += " id=\"";
      out += e.id.to_string();
      out += '"';
      words.clear();
      if (e.source) doc::bl::split_top_into(*e.source, words);
      for (size_t i = 2; i < words.size(); ++i) {  // after the id and the head
        out += " p";
        out += std::to_string(i - 2);
        out += "=\"";
        append_xml_escaped(out, words[i]);
        out += '"';
      }
      out += '>';
      if (const auto* t = e.kind.get_if<doc::ElementKind::Text>())
        append_xml_escaped(out, t->style->content);
      stack.push_back({&e, 0});
    };
    for (const doc::Element& root : page.roots) {
      open(root);
      while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.e->children.size()) {
          open(top.e->children[top.next++]);
          continue;
        }
        out += "</";
        out += top.e->kind.name();
        out += ">\n";
        stack.pop_back();
      }
    }
    out += "</page>\n";
    return out;
  }();
  return xml;
}

void BM_XmlPeerParsePage(benchmark::State& state) {
  const std::string& xml = page_xml();
  for (auto _ : state) {
    pugi::xml_document d;
    const auto r = d.load_buffer(xml.data(), xml.size());
    if (!r) state.SkipWithError(r.description());
    benchmark::DoNotOptimize(d);
    state.PauseTiming();  // releasing the tree is not reading it
    d.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_XmlPeerParsePage)->Unit(benchmark::kMillisecond);

// Our page read and the XML peer's read of the same page, taken in turns; `ratio` is our time
// divided by the peer's (the target is at most 3).
void BM_ParsePageVsXmlPeer(benchmark::State& state) {
  const std::string& text = page_text();
  const std::string& xml = page_xml();
  using Clock = std::chrono::steady_clock;
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto page = doc::bl::parse(text);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(page);
    pugi::xml_document d;
    const auto t2 = Clock::now();
    d.load_buffer(xml.data(), xml.size());
    const auto t3 = Clock::now();
    benchmark::DoNotOptimize(d);
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t3 - t2).count();
  }
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["xml_MB"] = static_cast<double>(xml.size()) / 1e6;
}
BENCHMARK(BM_ParsePageVsXmlPeer)->Unit(benchmark::kMillisecond)->Iterations(5);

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

// Prints the page once per iteration and counts the bytes printed.
void time_prints(benchmark::State& state, const doc::Document& page) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = doc::bl::print(page);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_PrintVerbatim(benchmark::State& state) {
  const doc::Document& page = read_page();
  time_prints(state, page);
}
BENCHMARK(BM_PrintVerbatim)->Unit(benchmark::kMillisecond);

// The ceiling for a verbatim print: the page's bytes copied into a fresh string of their size,
// with no tree to walk.
void BM_CopyPageTextCeiling(benchmark::State& state) {
  const std::string& text = page_text();
  for (auto _ : state) {
    std::string out(text.data(), text.size());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CopyPageTextCeiling)->Unit(benchmark::kMillisecond);

void BM_PrintCanonical(benchmark::State& state) {
  doc::Document page = read_page();
  doc::bl::mark_all_edited(page);
  time_prints(state, page);
}
BENCHMARK(BM_PrintCanonical)->Unit(benchmark::kMillisecond);

// The same prints on a page of 5,000 elements, which stays in the caches: the part of the time
// that is copying and formatting rather than waiting for memory.
const std::string& small_page_text() {
  static const std::string text = doc::bl::print(bench::generate_page({.elements = 5'000}));
  return text;
}

void BM_PrintVerbatimInCache5k(benchmark::State& state) {
  const doc::Document page = *doc::bl::parse(small_page_text());
  time_prints(state, page);
}
BENCHMARK(BM_PrintVerbatimInCache5k)->Unit(benchmark::kMillisecond);

void BM_PrintCanonicalInCache5k(benchmark::State& state) {
  doc::Document page = *doc::bl::parse(small_page_text());
  doc::bl::mark_all_edited(page);
  time_prints(state, page);
}
BENCHMARK(BM_PrintCanonicalInCache5k)->Unit(benchmark::kMillisecond);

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
  time_prints(state, page);
}
BENCHMARK(BM_PrintRegionRows200kCanonical)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
