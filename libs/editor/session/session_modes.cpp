// The session's small operations around the command driver: leaving text and node editing, the
// Enter key, the text editor's caret spot, the page's file and design-system bookkeeping, and
// putting placed elements into the page.
#include <algorithm>

#include "editor/session/session.h"

namespace pelm::editor::session {

// Takes out every pair with that name, not just the first, and keeps the order of the rest.
void remove_named(NamedTexts& texts, std::string_view name) {
  std::erase_if(texts, [&](const auto& pair) { return pair.first == name; });
}

// The first swap trades only the child lists; the second trades the whole elements and so hands
// each list back to its own side. Everything but the children changes places.
void swap_in(doc::Element& live, doc::Element& stored) {
  std::swap(live.children, stored.children);
  std::swap(live, stored);
}

// Where a hook is unset, the mode's fields are simply cleared and nothing is added to the Update.
Update Session::end_modes() {
  Update u;
  if (hooks->end_text_edit) {
    u.merge(hooks->end_text_edit(*this));
  } else {
    text_element.reset();
    text_session.reset();
  }
  if (hooks->end_node_edit)
    u.merge(hooks->end_node_edit(*this));
  else
    node_edit.reset();
  return u;
}

// Ids that the index does not know are skipped. When no child qualifies, the selection stays as it
// was, which enter() takes as nothing done.
void Session::select_children() {
  std::vector<doc::Id> next;
  for (doc::Id id : selection.ids) {
    const auto i = index.get(id);
    if (!i) continue;
    for (uint64_t c : index.nodes[*i].children) {
      const Node& n = index.nodes[c];
      if (!n.hidden && !n.locked && n.kind != Kind::Directive) next.push_back(n.id);
    }
  }
  if (next.empty()) return;
  selection.set(next);
  after_select();
}

Update Session::enter() {
  if (gesture.kind == GestureKind::Pen) {
    // The gesture is reset before the hook runs, so pen_enter meets an idle session and owns the
    // drawing it is given.
    Gesture pen = std::exchange(gesture, Gesture{});
    return hooks->pen_enter ? hooks->pen_enter(*this, std::move(pen)) : Update{};
  }
  if (node_edit) {
    if (hooks->end_node_edit) return hooks->end_node_edit(*this);
    node_edit.reset();
    return Update{};
  }
  if (!gesture.idle() || text_element) return Update{};
  if (selection.ids.size() == 1) {
    const doc::Id id = selection.ids[0];
    if (const Node* n = index.node_of(id); n && !n->locked) {
      EditorResult<Update> r = Update{};
      bool started = false;
      if (n->kind == Kind::Vector && hooks->begin_node_edit) {
        r = hooks->begin_node_edit(*this, id);
        started = true;
      } else if (n->kind == Kind::Text && hooks->start_text_edit) {
        r = hooks->start_text_edit(*this, id, std::nullopt, true);
        started = true;
      }
      // Once a hook was tried, its result is final: a failure gives an empty Update and does not
      // fall through to selecting children.
      if (started) return r ? std::move(*r) : Update{};
    }
  }
  const std::vector<doc::Id> before = selection.ids;
  select_children();
  if (selection.ids == before) return Update{};
  return Update{{}, true, true, false};
}

void Session::mark_caret(doc::Id element, uint64_t editing_session, CaretState before,
                         CaretState after) {
  if (journal.undo_stack.empty()) return;
  Entry& top = journal.undo_stack.back();
  // The newest entry must also be the latest revision, or the caret would be tied to a state the
  // page has since left.
  if (top.rev_after != clock.rev || !top.coalesce) return;
  const auto* key = std::get_if<Coalesce::TextEditing>(&top.coalesce->v);
  if (!key || key->element != element || key->editing_session != editing_session) return;
  // Only the first mark for an element sets both ends; later ones move just the end. Marks 0 to 1
  // and then 1 to 2 leave 0 to 2.
  if (!top.text_spot || top.text_spot->element != element)
    top.text_spot = TextSpot{element, before, after};
  top.text_spot->after = after;
}

void Session::set_path(std::optional<std::filesystem::path> p) {
  is_design_file = false;
  if (p && p->has_extension()) {
    // The extension includes its dot, and substr(1) would throw on an empty string, hence the
    // has_extension() test.
    const std::string ext = p->extension().string().substr(1);
    is_design_file =
        ext.size() == 3 && std::ranges::equal(ext, std::string_view("vyx"), [](char a, char b) {
          if (a >= 'A' && a <= 'Z') a += 32;
          return a == b;
        });
  }
  clock.path = std::move(p);
}

void Session::set_design_systems(DesignSystems ds) {
  // Copied before the move below empties ds; from here on, a difference between the two lists
  // means unsaved work.
  saved_design_systems = ds.files;
  design_systems = std::move(ds);
  token_cache.clear();
}

void Session::set_title_measure(std::shared_ptr<const TitleMeasure> measure) {
  title_measure = measure ? std::move(measure) : rough_title_measure();
}

// Compares whole pairs, so a new name and a changed text both count, while a system that was
// removed is not reported.
std::vector<std::string> Session::unsaved_design_systems() const {
  std::vector<std::string> out;
  for (const auto& pair : design_systems.files)
    if (std::ranges::find(saved_design_systems, pair) == saved_design_systems.end())
      out.push_back(pair.first);
  return out;
}

NamedTexts Session::design_systems_to_save() const {
  NamedTexts out;
  for (const std::string& name : unsaved_design_systems())
    if (const std::string* text = design_systems.text_of(name)) out.emplace_back(name, *text);
  return out;
}

void Session::mark_design_systems_saved(const NamedTexts& saved) {
  for (const auto& pair : saved) {
    // Removing first keeps one pair per name; if saved repeats a name, its last text wins.
    remove_named(saved_design_systems, pair.first);
    saved_design_systems.push_back(pair);
  }
}

void Session::insert(std::vector<Placed> placed, std::vector<Step>& steps) {
  if (placed.empty()) return;
  const std::vector<size_t> lost = put(document, placed);
  for (size_t i : lost) {
    placed[i].parent.reset();
    // The index is read before the push, so it is the place the element is about to take, and the
    // recorded step matches where it really went.
    placed[i].index = document.roots.size();
    document.roots.push_back(placed[i].element);
  }
  steps.push_back(Step{Step::Put{std::move(placed)}});
}

}  // namespace pelm::editor::session
