/*
 * Generates random elements, pages and edited copies of pages for tests. A page is first a flat
 * list with parent indexes, then folded into a tree and given placements; an edited page starts as
 * a copy and takes a number of random changes. Every choice is drawn from the one generator passed
 * along, so adding, removing or reordering a draw changes all the values after it.
 */
#include "doc/delta/testing/gen.h"

#include <algorithm>
#include <bit>

namespace pelm::doc::delta::testing {

double Rng::number() {
  switch (below(12)) {
    case 0:
      return std::bit_cast<double>(0x7ff8000000000000ULL | (next() & 0xfffff));  // NaN payload
    case 1:
      return -0.0;
    case 2:
      return chance(50) ? 1.0 / 0.0 : -1.0 / 0.0;
    case 3:
      // Any bit pattern at all, which includes subnormal and huge values.
      return std::bit_cast<double>(next());
    case 4:
      // Multiples of 1/8 from -40 to 84.875, which a double holds exactly.
      return static_cast<double>(below(1000)) / 8.0 - 40.0;
    default:
      return static_cast<double>(below(200));
  }
}

std::string Rng::text() {
  // Every entry is valid UTF-8, since Reader::string refuses anything else; some have characters
  // of several bytes.
  static constexpr std::array<const char*, 8> WORDS{
      "", "a", "Hi", "brand.primary", "Assets/a.png", "é", "日本", "🙂 ok"};
  return WORDS[below(WORDS.size())];
}

namespace {

uint32_t fresh(Rng& r) {
  return r.below(1u << 30);
}

Paint solid(Rng& r) {
  Paint::Solid s;
  s.color = ColorSpec::Hex{random_value<Color>(r)};
  return s;
}

ElementKind random_kind(Rng& r) {
  switch (r.below(6)) {
    case 0:
      return ElementKind::Frame{};
    case 1:
      return ElementKind::Group{};
    case 2:
      return ElementKind::Rect{};
    case 3: {
      ElementKind::Text t;
      t.style->content = r.text();
      return t;
    }
    default:
      // Two rolls in six draw from the full range of kinds; the others keep the common ones
      // frequent.
      return random_value<ElementKind>(r);
  }
}

}  // namespace

// The element comes back without children; the callers attach those.
Element random_element(Rng& r, Id id) {
  Element e(id, random_kind(r));
  e.edited = false;
  if (r.chance(50)) e.fills.push_back(FillLayer{.paint = solid(r)});
  // This may replace the solid fill just added.
  if (r.chance(20)) randomize(r, e.fills);
  if (r.chance(15)) randomize(r, e.strokes);
  if (r.chance(15)) randomize(r, e.effects);
  if (r.chance(15) || e.kind.is<ElementKind::Text>()) randomize(r, e.spans);
  if (r.chance(20)) randomize(r, e.radius);
  if (r.chance(20)) randomize(r, e.opacity);
  if (r.chance(10)) randomize(r, e.blend);
  if (r.chance(20)) randomize(r, e.flags);
  if (r.chance(10)) randomize(r, e.rare.mut().raw_props);
  if (r.chance(10)) randomize(r, e.rare.mut().arc);
  if (r.chance(10)) randomize(r, e.rare.mut().ratio);
  if (r.chance(10)) randomize(r, e.rare.mut().caps);
  if (r.chance(10)) randomize(r, e.rare.mut().skew);
  if (r.chance(10)) randomize(r, e.rare.mut().path);
  if (r.chance(30)) randomize(r, e.size);
  if (r.chance(20)) randomize(r, e.rare.mut().max);
  // Negative angles and those past a full turn are included on purpose, as the matrix code has to
  // reduce them.
  if (r.chance(20)) e.rare.mut().rotation = std::array{0.0, 90.0, -90.0, 45.0, 450.0}[r.below(5)];
  if (r.chance(10)) e.flip = std::pair{r.chance(50), r.chance(50)};
  // This key marks the fill as named, so a text element without fills loses its default fill.
  if (r.chance(20)) e.keys.push_back("f");
  return e;
}

namespace {

layout::Placement random_placement(Rng& r) {
  auto n = [&] { return static_cast<double>(r.below(50)) * 2.0; };
  layout::Placement p;
  // Positions are even numbers from 0 to 98 and sizes odd numbers from 1 to 99, so no box is
  // empty.
  p.local = layout::Rect{n(), n(), n() + 1, n() + 1};
  p.world = layout::Rect{p.local.x + n(), p.local.y + n(), p.local.w, p.local.h};
  p.rotation = r.chance(70) ? 0.0 : std::array{90.0, 30.0, -90.0, 180.0}[r.below(4)];
  return p;
}

void place_all(Rng& r, const Document& doc, layout::Layout& out) {
  doc.walk([&](const Element& e) {
    // About one element in seven stays without a placement. An id that already has one keeps it,
    // so elements sharing an id share a placement, and a second call on an edited page does not
    // undo changed placements.
    if (r.chance(85) && !out.placed.contains(e.id)) out.placed[e.id] = random_placement(r);
  });
}

// Every sibling list of the page: the top level first, then each element's children.
std::vector<std::vector<Element>*> lists_of(Document& doc) {
  // The pointers hold only until a list in the tree grows or shrinks, so callers fetch them anew
  // for each change.
  std::vector<std::vector<Element>*> out{&doc.roots};
  doc.walk_mut([&](Element& e) { out.push_back(&e.children); });
  return out;
}

struct Spot {
  std::vector<Element>* list;
  size_t at;
};

std::optional<Spot> random_spot(Rng& r, Document& doc) {
  std::vector<Spot> all;
  for (auto* list : lists_of(doc))
    for (size_t i = 0; i < list->size(); ++i) all.push_back({list, i});
  if (all.empty()) return std::nullopt;
  return all[r.below(static_cast<uint32_t>(all.size()))];
}

void insert_somewhere(Rng& r, Document& doc, Element e) {
  auto lists = lists_of(doc);
  // Half of the inserts go to one of the first six lists, which makes crowded sibling lists more
  // likely. The top level is always in the result, so there is a list to choose even in an empty
  // document.
  auto* list = lists[r.below(static_cast<uint32_t>(std::min<size_t>(lists.size(), 6)))];
  if (r.chance(50)) list = lists[r.below(static_cast<uint32_t>(lists.size()))];
  list->insert(list->begin() + r.below(static_cast<uint32_t>(list->size() + 1)), std::move(e));
}

// Changes one property of `e`, or its placement in `lay`.
void edit_property(Rng& r, Element& e, layout::Layout& lay) {
  layout::Placement* p = lay.placed.contains(e.id) ? &lay.placed.at(e.id) : nullptr;
  switch (r.below(9)) {
    case 0:
      if (!e.fills.empty())
        e.fills[0].paint = solid(r);
      else
        e.fills.push_back(FillLayer{.paint = solid(r)});
      break;
    case 1:
      randomize(r, e.opacity);
      break;
    case 2:
      e.kind = random_kind(r);
      break;
    case 3:
      if (p) p->world.x += 10, p->local.x += 10;
      break;
    case 4:
      if (p) p->world.w += 1, p->local.w += 1;
      break;
    case 5:
      if (p)
        p->rotation = p->rotation == 0 ? 90 : 0;
      else
        e.rare.mut().rotation = 45;
      break;
    case 6:
      e.flip = std::pair{true, false};
      break;
    case 7:
      // A nonzero x becomes 0.0 and a zero becomes -0.0, a change that only a comparison by bits
      // can see.
      if (p) p->world.x = p->world.x == 0 ? -0.0 : 0.0;
      break;
    default:
      // The id stays, but the children go with the old value.
      e = random_element(r, e.id);
      break;
  }
}

}  // namespace

Page random_page(Rng& r, uint32_t elements, bool duplicates) {
  constexpr uint32_t NONE = UINT32_MAX;
  std::vector<Element> flat;
  std::vector<uint32_t> parent, depth;
  for (uint32_t i = 0; i < elements; ++i) {
    uint32_t p = NONE;
    if (i > 0 && r.chance(70)) {
      // A parent always has a lower index than its child. Parents at depth 4 are refused and the
      // element goes to the top level, so depths run from 0 to 4.
      p = r.below(i);
      if (depth[p] >= 4) p = NONE;
    }
    Id id{fresh(r)};
    if (duplicates && i > 0 && r.chance(10)) id = flat[r.below(i)].id;
    flat.push_back(random_element(r, id));
    parent.push_back(p);
    depth.push_back(p == NONE ? 0 : depth[p] + 1);
  }
  Page page;
  // Going backwards, an element has received all its children by the time it is moved into its own
  // parent. Inserting at the front restores index order: children 3 and then 2 end up as 2, 3.
  for (uint32_t i = elements; i-- > 0;) {
    auto& into = parent[i] == NONE ? page.doc.roots : flat[parent[i]].children;
    into.insert(into.begin(), std::move(flat[i]));
  }
  place_all(r, page.doc, page.layout);
  return page;
}

Page edit_page(Rng& r, const Page& page, uint32_t edits) {
  Page out{page.doc, page.layout.placements()};
  std::vector<Id> gone;
  for (uint32_t k = 0; k < edits; ++k) {
    auto spot = random_spot(r, out.doc);
    // Earlier deletions can empty the page, and then the only possible edit is an insert.
    if (!spot) {
      insert_somewhere(r, out.doc, random_element(r, Id{fresh(r)}));
      continue;
    }
    auto& list = *spot->list;
    switch (r.below(8)) {
      case 0:
      case 1:
        edit_property(r, list[spot->at], out.layout);
        break;
      case 2: {  // within the parent
        Element e = std::move(list[spot->at]);
        list.erase(list.begin() + spot->at);
        // The size is read after the erase, so the element can land in any position, its old one
        // included.
        list.insert(list.begin() + r.below(static_cast<uint32_t>(list.size() + 1)), std::move(e));
        break;
      }
      case 3: {  // to another parent
        Element e = std::move(list[spot->at]);
        // Taken out before the target list is chosen, so the element cannot end up inside its own
        // subtree.
        list.erase(list.begin() + spot->at);
        insert_somewhere(r, out.doc, std::move(e));
        break;
      }
      case 4:
        if (r.chance(50))
          std::reverse(list.begin(), list.end());
        else
          std::rotate(list.begin(), list.begin() + spot->at, list.end());
        break;
      case 5:
        // Only the top of a deleted subtree is remembered for reuse, not its descendants.
        gone.push_back(list[spot->at].id);
        list.erase(list.begin() + spot->at);
        break;
      case 6: {  // a new subtree, sometimes under an id that was deleted or is in use
        Id id{fresh(r)};
        if (!gone.empty() && r.chance(30)) id = gone[r.below(static_cast<uint32_t>(gone.size()))];
        Element e = random_element(r, id);
        for (uint32_t c = r.below(3); c > 0; --c)
          e.children.push_back(random_element(r, Id{fresh(r)}));
        insert_somewhere(r, out.doc, std::move(e));
        break;
      }
      default:
        // The copy is made before the insert touches any list, and it carries the ids of its whole
        // subtree.
        insert_somewhere(r, out.doc, Element(list[spot->at]));
        break;  // duplicated ids
    }
  }
  // Gives new ids a placement and unplaced ones another chance. Placements of deleted ids remain,
  // so an element that reuses such an id takes over the old one.
  place_all(r, out.doc, out.layout);
  return out;
}

}  // namespace pelm::doc::delta::testing
