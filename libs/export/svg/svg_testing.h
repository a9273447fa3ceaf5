// Test support for the SVG writer: the well-formedness check every exported document passes
// through (a strict namespace-aware XML parse, and every url(#…) and href="#…" naming an id
// defined exactly once), and small page builders.
#pragma once

#include <expat.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "export/svg/writer.h"

namespace pelm::exporter::svg::testing {

struct Parsed {
  bool ok = false;
  std::string error;
  std::map<std::string, int> ids;                     // id -> times defined
  std::vector<std::string> refs;                      // ids referenced
  std::map<std::string, std::string> names;           // data-id -> data-name as read back
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> elements;  // tag, attrs
};

inline void collect_refs(const std::string& v, std::vector<std::string>& refs) {
  size_t at = 0;
  while ((at = v.find("url(#", at)) != std::string::npos) {
    const size_t end = v.find(')', at);
    refs.push_back(v.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5));
    at += 5;
  }
}

// Parses `doc` with expat, namespaces on ("|" separates namespace and local name).
inline Parsed parse(const std::string& doc) {
  Parsed out;
  XML_Parser p = XML_ParserCreateNS("UTF-8", '|');
  XML_SetUserData(p, &out);
  XML_SetElementHandler(
      p,
      [](void* ud, const XML_Char* name, const XML_Char** attrs) {
        Parsed& o = *static_cast<Parsed*>(ud);
        std::string tag = name;
        if (const size_t bar = tag.rfind('|'); bar != std::string::npos) tag = tag.substr(bar + 1);
        std::map<std::string, std::string> a;
        for (int i = 0; attrs[i]; i += 2) {
          std::string n = attrs[i];
          const std::string v = attrs[i + 1];
          if (n == "http://www.w3.org/1999/xlink|href") n = "xlink:href";
          a[n] = v;
          if (n == "id") ++o.ids[v];
          if ((n == "href" || n == "xlink:href") && !v.starts_with("data:")) {
            EXPECT_TRUE(v.starts_with("#")) << "href to " << v;
            o.refs.push_back(v.substr(1));
          }
          if (!n.starts_with("data-")) collect_refs(v, o.refs);  // names may read "url(#…)"
        }
        if (a.count("data-id") && a.count("data-name")) o.names[a["data-id"]] = a["data-name"];
        o.elements.emplace_back(tag, std::move(a));
      },
      [](void*, const XML_Char*) {});
  out.ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
  if (!out.ok) out.error = XML_ErrorString(XML_GetErrorCode(p));
  XML_ParserFree(p);
  return out;
}

// Fails the test unless `doc` is well-formed with every reference resolving to one definition.
inline Parsed check_document(const std::string& doc) {
  Parsed p = parse(doc);
  EXPECT_TRUE(p.ok) << p.error << "\n" << doc.substr(0, 2000);
  for (const auto& [id, n] : p.ids) EXPECT_EQ(n, 1) << "id " << id << " defined " << n << " times";
  for (const std::string& r : p.refs) EXPECT_EQ(p.ids.count(r), 1u) << "dangling reference #" << r;
  return p;
}

struct Doc {
  std::string text;
  std::vector<std::string> warnings;
  Exported exported;
  Parsed parsed;
};

// `export_svg` of the element, checked for well-formedness.
inline std::expected<Doc, ExportError> export_checked(Source& source, const ExportTarget& target,
                                                      const SvgOptions& options = {}) {
  auto r = export_svg(source, target, options);
  if (!r) return std::unexpected(r.error());
  Doc d;
  d.text.assign(r->bytes.begin(), r->bytes.end());
  d.warnings = r->warnings;
  d.parsed = check_document(d.text);
  d.exported = std::move(*r);
  return d;
}

// An element at (x, y) of size w × h.
inline doc::Element el(uint64_t id, doc::ElementKind kind, double x, double y, double w, double h) {
  doc::Element e(doc::Id{id}, std::move(kind));
  e.position = doc::Position{doc::Coord::Value{x}, doc::Coord::Value{y}};
  e.size = doc::Size{doc::Dim::Fixed{w}, doc::Dim::Fixed{h}, std::nullopt};
  return e;
}

inline doc::FillLayer solid(doc::Color c, std::optional<double> opacity = std::nullopt) {
  doc::FillLayer f;
  f.paint = doc::Paint::Solid{doc::ColorSpec::Hex{c},
                              opacity ? std::optional(doc::Bound<double>{*opacity}) : std::nullopt};
  return f;
}

inline doc::Document page(std::vector<doc::Element> roots) {
  doc::Document d;
  d.roots = std::move(roots);
  return d;
}

// A source whose font set holds the face files `faces` beside the built-in faces, indexed from a
// folder of links named `folder` under the temporary folder; none when a face is missing here.
inline std::optional<Source> with_faces(doc::Document d, const std::vector<std::filesystem::path>& faces,
                                        const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / folder;
  fs::create_directories(dir);
  for (const fs::path& f : faces) {
    if (!fs::exists(f)) return std::nullopt;
    std::error_code ec;
    fs::create_symlink(f, dir / f.filename(), ec);
  }
  text::fonts::IndexOptions opts;
  opts.roots = {dir};
  Source s = Source::create(std::move(d), std::nullopt);
  s.renderer = std::move(s.renderer).with_fonts(text::fonts::Fonts::with_library(text::fonts::Library::system(opts)));
  s.layout = s.renderer.layout(s.doc);
  return s;
}

}  // namespace pelm::exporter::svg::testing
