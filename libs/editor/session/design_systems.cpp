#include "editor/session/design_systems.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "doc/ds/parse.h"
#include "doc/ds/source_index.h"

namespace pelm::editor::session {

namespace {
std::atomic<uint64_t> GENERATIONS{1};

using FileList = std::vector<std::shared_ptr<const props::SheetFile>>;
using NamedList = std::vector<std::pair<std::string, std::shared_ptr<const props::Sheet>>>;

// The index of the last row defining `name` (a scale, token or moded row), if any.
std::optional<size_t> last_row(const doc::ds::DesignSystem& ds, std::string_view name) {
  for (size_t i = ds.rows.size(); i-- > 0;)
    if (const std::string* n = ds.rows[i].entry.name(); n && *n == name) return i;
  return std::nullopt;
}

// Whether a named design system laid over the default may hide or retype the default's token
// in ways a one-row change cannot follow: its own row or $type for the name, or any unset.
bool shadows(const doc::ds::DesignSystem& ds, std::string_view name) {
  if (ds.get(name)) return true;
  return std::ranges::any_of(ds.rows, [&](const doc::ds::Row& r) {
    if (r.entry.is<doc::ds::Entry::Unset>()) return true;
    const auto* t = r.entry.get_if<doc::ds::Entry::Type>();
    return t && t->name == name;
  });
}

// The object behind a shared pointer, copied first when another set shares it. Files and sheets
// are always made as non-const objects (`with_files`, `load_dir`, `props::install`), so the
// object may be changed once this set holds the only reference.
template <class T>
T& own(std::shared_ptr<const T>& p) {
  if (p.use_count() > 1) p = std::make_shared<T>(*p);
  return const_cast<T&>(*p);
}

}  // namespace

uint64_t DesignSystems::next_generation() {
  return GENERATIONS.fetch_add(1, std::memory_order_relaxed);
}

const std::string* DesignSystems::text_of(const std::string& name) const {
  auto it = std::ranges::find(files, name, &std::pair<std::string, std::string>::first);
  return it == files.end() ? nullptr : &it->second;
}

std::shared_ptr<const doc::ds::DsText> DesignSystems::edit_text(std::string_view name) const {
  const props::SheetFile* f = sheets.file(name);
  if (!f) return nullptr;
  return f->edit.get([&]() -> std::shared_ptr<doc::ds::DsText> {
    auto built = doc::ds::DsText::build(f->text);
    if (!built) return nullptr;
    return std::make_shared<doc::ds::DsText>(std::move(*built));
  });
}

std::expected<DesignSystems, std::string> DesignSystems::with_files(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) const {
  FileList list = sheets.files;
  for (const auto& [name, text] : changes) {
    std::erase_if(list, [&](const auto& f) { return f->name == name; });
    if (!text) continue;
    auto parsed = doc::ds::parse(*text);
    if (!parsed) return std::unexpected(name + ".ds: " + parsed.error().text());
    list.push_back(std::make_shared<props::SheetFile>(props::SheetFile{name, *text, std::move(*parsed)}));
  }
  DesignSystems out;
  out.warnings = warnings;
  out.dir = dir;
  out.sheets = props::install(std::move(list), &sheets);
  out.files.reserve(out.sheets.files.size());
  for (const auto& f : out.sheets.files) out.files.emplace_back(f->name, f->text);
  return out;
}

std::vector<std::string> DesignSystems::halts() const {
  std::vector<std::string> out;
  const auto add = [&](std::string_view name, const props::Sheet& sheet) {
    for (const std::string& m : sheet.halt_list()) out.push_back(std::string(name) + ": " + m);
  };
  if (sheets.default_sheet) add(props::DEFAULT_SHEET, *sheets.default_sheet);
  for (const auto& [name, sheet] : sheets.named) add(name, *sheet);
  std::ranges::sort(out);
  return out;
}

void DesignSystems::carry_halts(const DesignSystems& previous) {
  const auto carry = [](const props::Sheet* to, const props::Sheet* from) {
    if (!to || !from || to == from) return;
    if (const auto* made = from->halts.peek()) to->halts.get([&] { return *made; });
  };
  carry(sheets.default_sheet.get(), previous.sheets.default_sheet.get());
  for (const auto& [name, sheet] : sheets.named) {
    auto it = std::ranges::find(previous.sheets.named, name, &NamedList::value_type::first);
    if (it != previous.sheets.named.end()) carry(sheet.get(), it->second.get());
  }
}

bool DesignSystems::set_literal(std::string_view file, std::string_view token,
                                const std::optional<doc::ds::ModeParts>& key,
                                const doc::ds::Value& value, std::string_view literal) {
  auto file_at = std::ranges::find_if(sheets.files, [&](const auto& f) { return f->name == file; });
  if (file_at == sheets.files.end()) return false;
  const bool is_default = file == props::DEFAULT_SHEET;
  auto own_sheet = std::ranges::find(sheets.named, file, &NamedList::value_type::first);
  const props::Sheet* home = is_default ? sheets.default_sheet.get()
                             : own_sheet == sheets.named.end() ? nullptr
                                                               : own_sheet->second.get();
  if (!home) return false;
  const std::vector<doc::ds::ModeAxis> axes = home->system.modes();
  auto editor = edit_text(file);
  if (!editor) return false;
  const auto span = editor->literal_span(token, key, axes);
  if (!span) return false;
  const doc::ds::DesignSystem& system = (*file_at)->system;
  const auto row_at = last_row(system, token);
  if (!row_at) return false;
  const doc::ds::Row& old_row = system.rows[*row_at];
  doc::ds::Row new_row = old_row;
  if (!new_row.entry.replace_value(key, axes, value)) return false;

  // The sheets that hold the row: the file's own, and for the default every named design system
  // laid over it.
  std::vector<std::shared_ptr<const props::Sheet>*> chosen;
  if (is_default) {
    chosen.push_back(&sheets.default_sheet);
    for (auto& [name, sheet] : sheets.named) {
      const props::SheetFile* f = sheets.file(name);
      if (!f || !f->system.inherits_base()) continue;
      if (shadows(f->system, token)) return false;
      chosen.push_back(&sheet);
    }
  } else {
    chosen.push_back(&own_sheet->second);
  }
  std::vector<size_t> rows_at;
  for (const auto* sheet : chosen) {
    const auto at = last_row((*sheet)->system, token);
    if (!at || (*sheet)->system.rows[*at].entry != old_row.entry) return false;
    if (!(*sheet)->catalog.defines_row(token)) return false;
    rows_at.push_back(*at);
  }

  // Apply: the literal first, since it is the one step that can still refuse. The editor is
  // held only by the file from here on, so neither is copied unless another set shares it.
  const doc::ds::SrcSpan at = *span;
  editor.reset();
  std::shared_ptr<const props::SheetFile> kept;
  if (file_at->use_count() > 1) kept = *file_at;
  props::SheetFile& f = own(*file_at);
  auto* made = f.edit.peek_mut();
  if (made->use_count() > 1) *made = std::make_shared<doc::ds::DsText>(**made);
  if (!(*made)->replace_literal(at, literal)) {
    if (kept) *file_at = std::move(kept);
    return false;
  }
  kept.reset();
  f.text.replace(at.start, at.size(), literal);
  if (auto pair = std::ranges::find(files, file, &std::pair<std::string, std::string>::first);
      pair != files.end())
    pair->second.replace(at.start, at.size(), literal);
  f.system.rows[*row_at] = new_row;
  for (size_t i = 0; i < chosen.size(); ++i) {
    props::Sheet& s = own(*chosen[i]);
    new_row.line = s.system.rows[rows_at[i]].line;
    s.system.rows[rows_at[i]] = new_row;
    s.catalog.refresh(token, new_row);
    s.halts.reset();
  }
  generation = next_generation();
  return true;
}

}  // namespace pelm::editor::session
