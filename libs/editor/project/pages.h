// Page identity, names and page files: reading a design file into identified, named pages
// (`doc_pages`, `doc_manifest`), the name rules (`FreeNames`, `free_name_among`, `canvas_safe`,
// `folder_name`), the page-file choosers (`file_in`, `file_for`), and the project-wide helpers the
// `Project` calls for its pages: `content_key`, `one_page_per_file`, image sources, the component
// look-ups across pages, the page list row, the known files and the text measurer `Measure`.
//
//   auto pages = doc_pages("/work/Poster.vyx");       // container plus name, file and id per page
//   FreeNames names(existing);                         // names.take("Home") -> "Home 2" on a clash
//   std::string file = file_in("Pages", "Home", [&](std::string_view f) { return taken(f); });
//   uint64_t key = content_key(bytes);
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/id_hash.h"
#include "doc/layout/measure.h"
#include "doc/model/component.h"
#include "doc/model/element.h"
#include "editor/component/external.h"
#include "editor/project/container.h"
#include "editor/project/io_error.h"
#include "editor/project/manifest.h"
#include "editor/project/page_id.h"

namespace pelm::editor::project {

// ---- Names -----------------------------------------------------------------------------------

// The names in use, compared in `fold` form, with the next number worth trying for each folded
// name that clashed. `take` gives the wanted name when free, else the name followed by a space and
// 2, 3, ..., the first whose fold is free, and records it. Numbers found taken stay taken (the set
// only grows), so each clash resumes where the last one stopped: n clashes of one name cost O(n).
class FreeNames {
 public:
  FreeNames() = default;
  explicit FreeNames(std::span<const std::string> names);

  bool taken(std::string_view name) const;
  void add(std::string_view name);
  std::string take(std::string_view wanted);

 private:
  std::unordered_set<std::string> folds_;
  std::unordered_map<std::string, uint64_t> next_;
};

// A name no page has: `wanted` when its fold is free among `names`, else "wanted 2", "wanted 3",
// ...
std::string free_name_among(std::span<const std::string> names, std::string_view wanted);

// Whether other pages can refer to the page by this name: not empty, no white space at either end,
// none of "(", ")", ",", quotation mark, backslash, carriage return, line feed.
bool canvas_safe(std::string_view name);

// The display name of a design or project: the last component, a final ".vyx" (any ASCII case)
// removed, "Untitled" when nothing is left.
std::string folder_name(const std::filesystem::path& path);

// ---- Page files ------------------------------------------------------------------------------

// The test whether a candidate page file is taken.
using TakenTest = std::function<bool(std::string_view)>;

// Remembers, per candidate prefix, the number to resume from. Only for a test whose answers never
// turn from taken back to free while the memo is in use.
struct NextFree {
  std::unordered_map<std::string, uint64_t> next;
};

// A free page file name: file_base(name) + ".vyx", else base + " 2.vyx", " 3.vyx", ... while
// `taken` holds.
std::string file_for(std::string_view name, const TakenTest& taken, NextFree* memo = nullptr);

// As `file_for`, with every candidate placed under `folder` ("folder/" + candidate) when given.
std::string file_in(std::optional<std::string_view> folder, std::string_view name,
                    const TakenTest& taken, NextFree* memo = nullptr);

// The test of opening a design file: something exists at the candidate's name in `folder`
// (examined without following a link).
TakenTest exists_in(std::filesystem::path folder);

// Fails with "two pages have this file" (invalid input, naming that file under `root`) at the
// first file whose fold equals an earlier one's.
std::expected<void, IoError> one_page_per_file(const std::filesystem::path& root,
                                               std::span<const std::string> files);

// ---- Design files ----------------------------------------------------------------------------

struct DocPage {
  std::string name;
  std::string file;
  PageId id;

  friend bool operator==(const DocPage&, const DocPage&) = default;
};

struct DocPages {
  Container container;
  std::vector<DocPage> pages;  // one per section, in order
};

// Reads a design file and gives every section a unique id, name and file: the stored id when not
// given yet; for the first section, else, the id of the design file's name; else a random id.
// Names are trimmed ("Page <i>" when empty) and numbered on a clash; files come from `file_in`.
// Fails with the read error, an "invalid data" error when the file is not UTF-8 text, or an
// "invalid data" error carrying the container's message.
std::expected<DocPages, IoError> doc_pages(const std::filesystem::path& path);

// `doc_pages` over text already read from `path`.
std::expected<DocPages, IoError> doc_pages_of(std::string_view text,
                                              const std::filesystem::path& path);

// The manifest of a design file's pages (current page, names, files, ids; no token), or nothing
// when the file cannot be read or parsed.
std::optional<Manifest> doc_manifest(const std::filesystem::path& path);

// ---- Project helpers -------------------------------------------------------------------------

// SipHash-1-3 with a zero key over the byte count (8 bytes, little-endian) and the bytes.
uint64_t content_key(std::string_view bytes);

// The image paths a page refers to: each image fill's `src` and, when set, its `original`; each
// motion fill's `src`; in walk order.
std::vector<std::string> image_sources(std::span<const doc::Element> roots);

using IdSet = std::unordered_set<doc::Id, base::IdHash>;
using NameSet = std::unordered_set<std::string>;

// Whether an external-instance record points at one of the ids or component names.
bool targets(const component::ExternalInstance& record, const IdSet& ids, const NameSet& names);

// The variant of a component to use: among the children that carry component data, the first
// whose variant properties hold every wanted pair (an empty key matches any property with that
// value); the first such child when none matches or nothing is wanted; the component itself
// when it has no such child. A copy.
doc::Element pick_variant(const doc::Element& component,
                          const std::optional<std::vector<doc::AxisValue>>& wanted);

struct WithParent {
  const doc::Element* element;
  const doc::Element* parent;
};

// The first descendant of `root` with `id`, depth-first in child order, and its parent.
std::optional<WithParent> find_with_parent(const doc::Element& root, doc::Id id);

// The page indices other than `skip` for component look-ups: pages whose lower-cased name holds
// "component" first, the others after, each group in page order.
std::vector<size_t> component_page_order(std::span<const std::string> names,
                                         std::optional<size_t> skip);

// A page's state in the project, in this order.
enum class PageState { Shown, Live, Parked, NotLoaded, HeldAsText };

// One row of the page list.
struct PageInfo {
  PageId id;
  std::string name;
  std::string file;
  std::optional<std::filesystem::path> second_path;
  bool shown = false;
  bool unsaved = false;
  bool live = false;  // the shown page or one with a session of its own

  friend bool operator==(const PageInfo&, const PageInfo&) = default;
};

// What decides a page's unsaved-changes flag.
struct UnsavedFacts {
  PageState state = PageState::NotLoaded;
  bool session_dirty = false;    // the session's own test, for a shown or live page
  uint64_t parked_revision = 0;  // for a parked page
  uint64_t saved_revision = 0;
  bool has_source = false;  // for a page not loaded
};

// Shown and live pages ask their session; a parked page compares revisions; a page not loaded is
// unsaved only without a source file; a page held as text always is.
bool has_unsaved_changes(const UnsavedFacts& facts);

// The folds of the pages' source files relative to `root`; sources outside it add nothing.
std::unordered_set<std::string> known_files(
    const std::filesystem::path& root,
    std::span<const std::optional<std::filesystem::path>> sources);

// The text measurer handed to every page session: forwards each question to the page host's
// measurer unchanged.
class Measure final : public doc::layout::TextMeasurer {
 public:
  explicit Measure(std::unique_ptr<doc::layout::TextMeasurer> inner) : inner_(std::move(inner)) {}

  std::pair<double, double> measure(const doc::Element& el, std::optional<double> width) override {
    return inner_->measure(el, width);
  }
  std::optional<double> token_number(const doc::Bound<double>& value) override {
    return inner_->token_number(value);
  }
  std::optional<uint16_t> token_weight(std::string_view name) override {
    return inner_->token_weight(name);
  }
  std::optional<double> auto_line_height(const doc::Element& el) override {
    return inner_->auto_line_height(el);
  }

 private:
  std::unique_ptr<doc::layout::TextMeasurer> inner_;
};

}  // namespace pelm::editor::project
