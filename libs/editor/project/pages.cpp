/*
 * Turns design files into pages with unique ids, names and files, and holds the helpers a project
 * uses to look across its pages. `doc_pages` reads the file and hands the text to `doc_pages_of`,
 * which checks it, parses it into sections and settles id, name and file for each in turn;
 * `doc_manifest` reshapes that result. Clashes of names and files are judged on their `fold` form,
 * so both sides of a comparison have to be folded.
 */
#include "editor/project/pages.h"

#include <algorithm>
#include <limits>

#include "base/siphash.h"
#include "editor/project/internal/fs.h"
#include "editor/project/internal/text.h"
#include "editor/project/paths.h"
#include "text/edit/case_map.h"

namespace pelm::editor::project {
namespace {

std::string numbered(std::string_view base, uint64_t n) {
  std::string s(base);
  s += ' ';
  s += std::to_string(n);
  return s;
}

}  // namespace

// ---- Names -----------------------------------------------------------------------------------

FreeNames::FreeNames(std::span<const std::string> names) {
  // Names whose folds are equal share one entry, so the set may end up smaller than the list.
  folds_.reserve(names.size());
  for (const std::string& n : names) folds_.insert(fold(n));
}

bool FreeNames::taken(std::string_view name) const {
  return folds_.contains(fold(name));
}

void FreeNames::add(std::string_view name) {
  folds_.insert(fold(name));
}

std::string FreeNames::take(std::string_view wanted) {
  std::string key = fold(wanted);
  // The insertion is test and record in one: it succeeds only when the fold was free, and the name
  // is then already taken for the next call.
  if (folds_.insert(key).second) return std::string(wanted);
  // Every candidate's fold is the wanted fold followed by " <n>" (folding works character by
  // character and a space composes with nothing), so one memo entry serves all spellings.
  auto [it, fresh] = next_.try_emplace(std::move(key), 2);
  // With "Home" taken and no numbered form in use, the first clash returns "Home 2" and stores 3,
  // so the next clash starts at "Home 3". A number already in use, perhaps through `add`, is
  // stepped over.
  for (uint64_t n = it->second;; ++n) {
    std::string cand = numbered(wanted, n);
    if (folds_.insert(fold(cand)).second) {
      it->second = n + 1;
      return cand;
    }
  }
}

std::string free_name_among(std::span<const std::string> names, std::string_view wanted) {
  FreeNames free(names);
  return free.take(wanted);
}

bool canvas_safe(std::string_view name) {
  if (name.empty()) return false;
  // Trimming shortens the name exactly when white space stands at either end, so comparing sizes
  // is enough.
  if (internal::trim_white_space(name).size() != name.size()) return false;
  return name.find_first_of("(),\"\\\r\n") == std::string_view::npos;
}

std::string folder_name(const std::filesystem::path& path) {
  std::string name = internal::lossy_utf8(internal::last_component(path.native()));
  // The size test keeps the subtraction from wrapping round on short names. A name that is just
  // ".vyx" is cut to nothing and becomes "Untitled".
  if (name.size() >= 4 &&
      internal::ascii_iequal(std::string_view(name).substr(name.size() - 4), ".vyx"))
    name.resize(name.size() - 4);
  return name.empty() ? "Untitled" : name;
}

// ---- Page files ------------------------------------------------------------------------------

std::string file_in(std::optional<std::string_view> folder, std::string_view name,
                    const TakenTest& taken, NextFree* memo) {
  std::string prefix;
  if (folder) {
    prefix.assign(*folder);
    prefix += '/';
  }
  prefix += file_base(name);
  // 1 stands for the name without a number. For "Pages/Home" the candidates are "Pages/Home.vyx",
  // then "Pages/Home 2.vyx". The memo key includes the folder, so equal names in different folders
  // count separately.
  uint64_t n = 1;
  if (memo) {
    if (auto it = memo->next.find(prefix); it != memo->next.end()) n = it->second;
  }
  for (;; ++n) {
    std::string cand = n == 1 ? prefix + ".vyx" : numbered(prefix, n) + ".vyx";
    if (!taken(cand)) {
      // Without a memo nothing is recorded here, so the caller must make `taken` answer true for
      // this file before asking for another.
      if (memo) memo->next[prefix] = n + 1;
      return cand;
    }
  }
}

std::string file_for(std::string_view name, const TakenTest& taken, NextFree* memo) {
  return file_in(std::nullopt, name, taken, memo);
}

TakenTest exists_in(std::filesystem::path folder) {
  // The folder is moved into the returned test, which can therefore outlive this call.
  return [folder = std::move(folder)](std::string_view candidate) {
    return internal::type_no_follow(folder / std::string(candidate)).has_value();
  };
}

std::expected<void, IoError> one_page_per_file(const std::filesystem::path& root,
                                               std::span<const std::string> files) {
  std::unordered_set<std::string> seen;
  seen.reserve(files.size());
  for (const std::string& f : files) {
    if (!seen.insert(fold(f)).second)
      return std::unexpected(IoError::invalid_input("two pages have this file", root / f));
  }
  return {};
}

// ---- Design files ----------------------------------------------------------------------------

std::expected<DocPages, IoError> doc_pages_of(std::string_view text,
                                              const std::filesystem::path& path) {
  // Bodies are written back as UTF-8 on the next save, so a stray byte would silently turn into
  // U+FFFD there: such a file is refused rather than opened.
  if (!internal::valid_utf8(text))
    return std::unexpected(IoError::invalid_data("the design file is not UTF-8 text", path));
  // The first page's id is made from the whole file name, ending included, whereas the default
  // page name given to the parser is only the stem.
  const std::string file_name(internal::last_component(path.native()));
  const std::string default_name =
      internal::last_component(path.native()).empty() ? "Page 1" : stem(path.native());
  auto parsed = container::parse(text, default_name);
  if (!parsed) return std::unexpected(IoError::invalid_data(parsed.error(), path));

  DocPages out{std::move(*parsed), {}};
  out.pages.reserve(out.container.sections.size());
  PageIdSet ids;
  FreeNames names;
  std::unordered_set<std::string> files;
  NextFree file_memo;
  // Looks into `files` by reference and so sees each file added below. That set only grows, which
  // is what the memo requires.
  const TakenTest file_taken = [&](std::string_view f) { return files.contains(fold(f)); };
  for (size_t i = 0; i < out.container.sections.size(); ++i) {
    const Section& s = out.container.sections[i];
    std::optional<PageId> id;
    // The first section to carry an id keeps it. If two sections both store id A, the second is
    // given a random id, so references to A lead to the earlier one.
    if (s.id && !ids.contains(*s.id)) id = s.id;
    if (!id && i == 0) {
      const PageId own = PageId::of_file(file_name);
      if (!ids.contains(own)) id = own;
    }
    while (!id) {
      const PageId r = random_page_id();
      if (!ids.contains(r)) id = r;
    }
    ids.insert(*id);
    const std::string_view trimmed = internal::trim_white_space(s.name);
    // The made-up name can clash too: if the first section is called "Page 2" and the second has
    // no name, the second becomes "Page 2 2".
    std::string name =
        names.take(trimmed.empty() ? "Page " + std::to_string(i + 1) : std::string(trimmed));
    std::string file = file_in(std::nullopt, name, file_taken, &file_memo);
    files.insert(fold(file));
    out.pages.push_back({std::move(name), std::move(file), *id});
  }
  return out;
}

std::expected<DocPages, IoError> doc_pages(const std::filesystem::path& path) {
  // The limit is the largest 64-bit number, so a design file is not refused for its size.
  auto text = internal::read_regular(path, std::numeric_limits<uint64_t>::max());
  if (!text) return std::unexpected(text.error());
  return doc_pages_of(*text, path);
}

std::optional<Manifest> doc_manifest(const std::filesystem::path& path) {
  auto pages = doc_pages(path);
  if (!pages) return std::nullopt;
  Manifest m;
  m.current = pages->container.current;
  m.pages.reserve(pages->pages.size());
  for (DocPage& p : pages->pages) m.pages.push_back({std::move(p.name), std::move(p.file), p.id});
  return m;
}

// ---- Project helpers -------------------------------------------------------------------------

uint64_t content_key(std::string_view bytes) {
  std::vector<uint8_t> buf(8 + bytes.size());
  uint64_t n = bytes.size();
  // The count is written lowest byte first by shifting, so the key does not depend on the
  // machine's byte order. For "abc" the hashed bytes are 03, seven zeros, then 61 62 63.
  for (size_t i = 0; i < 8; ++i) buf[i] = static_cast<uint8_t>(n >> (8 * i));
  std::copy(bytes.begin(), bytes.end(), buf.begin() + 8);
  return base::siphash13(0, 0, buf);
}

std::vector<std::string> image_sources(std::span<const doc::Element> roots) {
  std::vector<std::string> out;
  // Paths are not made unique: an image used by two elements is listed twice. Other kinds of paint
  // add nothing.
  doc::walk_all(roots, [&](const doc::Element& e) {
    for (const doc::FillLayer& f : e.fills) {
      if (const auto* img = f.paint.get_if<doc::Paint::Image>()) {
        out.push_back(img->fill.src);
        if (img->fill.original) out.push_back(*img->fill.original);
      } else if (const auto* motion = f.paint.get_if<doc::Paint::Motion>()) {
        out.push_back(motion->fill.src);
      }
    }
  });
  return out;
}

bool targets(const component::ExternalInstance& record, const IdSet& ids, const NameSet& names) {
  // An id decides alone: when the record has one, its name is not looked at, even if the id is not
  // in the set.
  if (const doc::Id* id = record.master_id()) return ids.contains(*id);
  if (const std::string* name = record.master_name()) return names.contains(*name);
  return false;
}

namespace {

// Reads the candidate's component data without a check, so it must only be given children that
// passed the `stored` test in `pick_variant`.
bool variant_matches(const doc::Element& candidate, const std::vector<doc::AxisValue>& wanted) {
  const auto& props = candidate.rare->component->variant;
  if (!props) return false;
  for (const doc::AxisValue& w : wanted) {
    const bool found = std::any_of(props->begin(), props->end(), [&](const doc::AxisValue& p) {
      // A wanted pair with an empty axis and the value "Large" is met by Size=Large as well as by
      // Width=Large; with the axis "Size" only the first will do.
      return p.value == w.value && (w.axis.empty() || p.axis == w.axis);
    });
    if (!found) return false;
  }
  return true;
}

}  // namespace

doc::Element pick_variant(const doc::Element& component,
                          const std::optional<std::vector<doc::AxisValue>>& wanted) {
  std::vector<const doc::Element*> candidates;
  for (const doc::Element& child : component.children)
    if (child.rare->component.stored()) candidates.push_back(&child);
  if (candidates.empty()) return component;
  if (wanted && !wanted->empty()) {
    for (const doc::Element* c : candidates)
      if (variant_matches(*c, *wanted)) return *c;
  }
  return *candidates.front();
}

std::optional<WithParent> find_with_parent(const doc::Element& root, doc::Id id) {
  // Pre-order over the descendants: each child is tested before its own children.
  std::vector<WithParent> stack;
  // Children are pushed last to first so that the first is popped first. For children A (with
  // child A1) and B the order is A, A1, B. `root` itself is not tested, and the pointers returned
  // point into its tree, so they hold only while that tree is left unchanged.
  for (size_t i = root.children.size(); i-- > 0;) stack.push_back({&root.children[i], &root});
  while (!stack.empty()) {
    const WithParent top = stack.back();
    stack.pop_back();
    if (top.element->id == id) return top;
    const auto& kids = top.element->children;
    for (size_t i = kids.size(); i-- > 0;) stack.push_back({&kids[i], top.element});
  }
  return std::nullopt;
}

std::vector<size_t> component_page_order(std::span<const std::string> names,
                                         std::optional<size_t> skip) {
  std::vector<size_t> first, rest;
  for (size_t i = 0; i < names.size(); ++i) {
    // Skipped pages still count in the numbering. For "Home", "Icons", "Components" with 0
    // skipped, the result is 2, 1.
    if (skip && *skip == i) continue;
    const std::string lower = text::apply_case(names[i], doc::TextCase::Lower);
    (lower.find("component") != std::string::npos ? first : rest).push_back(i);
  }
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

bool has_unsaved_changes(const UnsavedFacts& f) {
  switch (f.state) {
    case PageState::Shown:
    case PageState::Live:
      return f.session_dirty;
    case PageState::Parked:
      return f.parked_revision != f.saved_revision;
    case PageState::NotLoaded:
      return !f.has_source;
    case PageState::HeldAsText:
      return true;
  }
  // Reached only by a value outside the enumeration, which then counts as unsaved. The switch has
  // no default, so a compiler can warn when a new state is not handled.
  return true;
}

std::unordered_set<std::string> known_files(
    const std::filesystem::path& root,
    std::span<const std::optional<std::filesystem::path>> sources) {
  std::unordered_set<std::string> out;
  for (const auto& src : sources) {
    // A page without a source file has nothing to compare. Since the set holds folds, a look-up
    // must fold its relative path first.
    if (!src) continue;
    if (auto rel = rel_path(root, *src)) out.insert(fold(*rel));
  }
  return out;
}

}  // namespace pelm::editor::project
