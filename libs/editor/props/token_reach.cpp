#include "editor/props/token_reach.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "doc/ds/name_rules.h"
#include "doc/ds/source_index.h"
#include "editor/props/design_systems.h"
#include "editor/session/design_systems.h"

namespace pelm::editor::props {

namespace {

std::string_view bare(std::string_view name) {
  if (name.starts_with('$')) name.remove_prefix(1);
  return name;
}

// Every proper prefix of a dotted name, ending at a ".": "a.b.c" gives "a" and "a.b".
template <class F>
void each_prefix(std::string_view name, F&& f) {
  for (size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1))
    f(name.substr(0, dot));
}

// The reached names, with every prefix of each kept apart to answer "lies over" at once.
struct Reach {
  doc::ds::NameSet names;
  doc::ds::NameSet over;

  bool add(std::string_view name) {
    if (!names.emplace(name).second) return false;
    each_prefix(name, [&](std::string_view p) { over.emplace(p); });
    return true;
  }
  // The name is reached, lies under a reached name, or a reached name lies under it.
  bool touches(std::string_view name) const {
    name = bare(name);
    if (names.contains(name) || over.contains(name)) return true;
    bool under = false;
    each_prefix(name, [&](std::string_view p) { under = under || names.contains(p); });
    return under;
  }
};

std::vector<const doc::ds::Catalog*> catalogs(const Sheets& sheets) {
  std::vector<const doc::ds::Catalog*> out;
  if (sheets.default_sheet) out.push_back(&sheets.default_sheet->catalog);
  for (const auto& [name, sheet] : sheets.named)
    if (sheet) out.push_back(&sheet->catalog);
  return out;
}

}  // namespace

NameTest reached_by(const session::DesignSystems& ds, std::vector<std::string> changed) {
  auto reach = std::make_shared<Reach>();
  const std::vector<const doc::ds::Catalog*> cats = catalogs(ds.sheets);
  // A name and the scales it lies in (a stop or role changes with its scale's other names).
  bool grew = false;
  const auto add_with_scales = [&](std::string_view name) {
    grew = reach->add(name) || grew;
    each_prefix(name, [&](std::string_view p) {
      if (std::ranges::any_of(cats, [&](const doc::ds::Catalog* cat) { return cat->is_scale(p); }))
        grew = reach->add(p) || grew;
    });
  };
  for (const std::string& name : changed) add_with_scales(bare(name));

  std::vector<std::pair<std::string, std::string>> refs;
  for (const auto& [file, text] : ds.texts())
    if (auto editor = ds.edit_text(file)) {
      auto more = editor->references();
      refs.insert(refs.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
  // Follows references until a pass reaches nothing new.
  do {
    grew = false;
    for (const auto& [from, word] : refs)
      if (!reach->names.contains(from) && reach->touches(word)) add_with_scales(from);
  } while (grew);
  return [reach](std::string_view name) { return reach->touches(name); };
}

}  // namespace pelm::editor::props
