/*
 * Ranks icons against a typed query and returns them as glyph handles. Index::make prepares
 * lower-case pack and style names and a byte summary per icon. Index::search then sorts the
 * query's words into pack names, style names and search terms, skips icons whose summary rules
 * them out, ranks the rest with rank_of, sorts the hits and finally expands each into the styles
 * that the filter and the style words admit. Entries and packs are matched by position, as are
 * summaries and icons, so both must keep their order between the two calls.
 */
#include "editor/icons/search.h"

#include <algorithm>
#include <array>

#include "text/edit/case_map.h"

namespace pelm::editor::icons {
namespace {

bool is_sep(char c) {
  return c == '-' || c == '_';
}

// Direct comparison also suits bytes of multi-byte characters, which can be negative as char and
// would be undefined input to std::isspace.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool byte_eq_sep(char a, char b) {
  return a == b || (is_sep(a) && is_sep(b));
}

// `s` equals `q` up to separators: same length, "-" and "_" interchangeable.
bool eq_sep(std::string_view s, std::string_view q) {
  return s.size() == q.size() && std::equal(s.begin(), s.end(), q.begin(), byte_eq_sep);
}

bool starts_sep(std::string_view s, std::string_view q) {
  return s.size() >= q.size() && eq_sep(s.substr(0, q.size()), q);
}

// Whether some "-" or "_" in `s` is directly followed by text starting with `q` up to separators.
// Only positions with room for the whole of `q` after them can match; the first byte is tested
// before the rest.
bool after_sep_starts(std::string_view s, std::string_view q) {
  // Equal lengths leave no room for a separator before the match. Returning here also keeps the
  // subtraction below from wrapping around.
  if (s.size() <= q.size()) return false;
  const size_t end = s.size() - q.size();  // a separator at index i needs i + 1 + |q| <= |s|
  for (size_t i = 0; i < end; ++i) {
    if (!is_sep(s[i])) continue;
    if (q.empty()) return true;
    if (byte_eq_sep(s[i + 1], q[0]) && eq_sep(s.substr(i + 1, q.size()), q)) return true;
  }
  return false;
}

// `s.starts_with(q)` with the first byte tested inline (most tags fail there).
bool starts(std::string_view s, std::string_view q) {
  if (s.size() < q.size()) return false;
  if (q.empty()) return true;
  return s[0] == q[0] && s.compare(0, q.size(), q) == 0;
}

// Tests whether the characters of `q`, separators aside, occur in `name` in the same order with
// gaps allowed. Taking the earliest place for each character is enough, since it leaves the most
// text for the rest: "hse" is found in "house".
bool scattered(std::string_view name, std::string_view q) {
  size_t at = 0;
  for (char c : q) {
    if (is_sep(c)) continue;
    while (at < name.size() && name[at] != c) ++at;
    if (at == name.size()) return false;
    ++at;
  }
  return true;
}

bool any_starts(const Icon& icon, std::string_view q) {
  if (starts(icon.category_lower, q)) return true;
  return std::any_of(icon.tags.begin(), icon.tags.end(),
                     [&](const std::string& t) { return starts(t, q); });
}

// The terms in two joined forms: "arrow left" is compared with names as "arrow-left" and with tags
// and the category as "arrow left".
struct Query {
  std::vector<std::string> terms;
  std::string hyphen;
  std::string space;
};

// The best rank of an icon for a non-empty query, or nothing when it is not a hit.
std::optional<uint8_t> rank_of(const Icon& icon, const Query& q) {
  const std::string_view h = q.hyphen;
  uint8_t best = 255;
  // Returns true only for an exact match, which ends the ranking at 0. Otherwise it lowers `best`
  // to 1 for a prefix or 2 for a match after a separator, so `best` gathers the strongest result
  // over the name and the aliases.
  auto candidate = [&](std::string_view c) {
    if (eq_sep(c, h)) return true;
    if (starts_sep(c, h))
      best = std::min<uint8_t>(best, 1);
    else if (best > 2 && after_sep_starts(c, h))
      best = 2;
    return false;
  };
  if (candidate(icon.name)) return 0;
  for (const std::string& a : icon.aliases) {
    if (candidate(a)) return 0;
  }
  if (best <= 2) return best;
  // With a single term both joined forms are equal, and the second scan of the tags is skipped.
  if (any_starts(icon, q.space) || (q.space != q.hyphen && any_starts(icon, h))) return 3;
  // Each term may match in a different place: "arrow navigation" finds an icon named "arrow-left"
  // that has the tag "navigation". Aliases take no part in this step.
  if (q.terms.size() >= 2) {
    const bool all = std::all_of(q.terms.begin(), q.terms.end(), [&](const std::string& t) {
      return starts_sep(icon.name, t) || after_sep_starts(icon.name, t) || any_starts(icon, t);
    });
    if (all) return 3;
  }
  if (icon.name.find(h) != std::string::npos) return 4;
  // The minimum of 3 counts bytes of the joined query, separators included. Shorter queries would
  // turn up scattered in a great many names.
  if (h.size() >= 3 && scattered(icon.name, h)) return 5;
  return std::nullopt;
}

// Folds byte values into 64 bits, so different bytes can share one: "a" is 97 and 97 & 63 is 33,
// the same bit as "!". A clear bit proves a byte absent, while a set bit only means it may be
// present.
uint64_t byte_bits(std::string_view s) {
  uint64_t bits = 0;
  for (char c : s) bits |= uint64_t{1} << (static_cast<unsigned char>(c) & 63);
  return bits;
}

// The bits of the query's bytes other than the separators.
uint64_t query_bits(std::string_view q) {
  // Separators are left out because "-" and "_" match each other and a hyphen in the query may
  // stand for a space in a tag. Demanding their bits would drop real hits.
  uint64_t bits = 0;
  for (char c : q)
    if (!is_sep(c)) bits |= uint64_t{1} << (static_cast<unsigned char>(c) & 63);
  return bits;
}

// Whether an icon with these byte summaries can be a hit: one term needs its bytes in the names
// (ranks 0-2, 4, 5) or in the tags and category (rank 3); several terms may spread over both.
bool may_match(const std::array<uint64_t, 2>& bytes, uint64_t q, bool several_terms) {
  if (several_terms) return ((bytes[0] | bytes[1]) & q) == q;
  return (bytes[0] & q) == q || (bytes[1] & q) == q;
}

bool brand_noise(std::string_view w) {
  return w == "brand" || w == "brands" || w == "logo" || w == "logos";
}

// Splits at separators and drops brand noise words. The results are views into `s`, which must
// outlive them. With `keep_empty`, "a--b" gives "a", "" and "b", so "a" and "b" do not count as
// neighbours.
std::vector<std::string_view> pieces(std::string_view s, bool keep_empty) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // Running one step past the last byte closes the final piece.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || is_sep(s[i])) {
      const std::string_view p = s.substr(start, i - start);
      if ((keep_empty || !p.empty()) && !brand_noise(p)) out.push_back(p);
      start = i + 1;
    }
  }
  return out;
}

bool holds_run(const std::vector<std::string_view>& hay, const std::vector<std::string_view>& run) {
  return std::search(hay.begin(), hay.end(), run.begin(), run.end()) != hay.end();
}

// Whether a brand logo stays behind every ordinary icon for this query.
bool demoted(const Icon& icon, const std::vector<std::string_view>& brand_words) {
  // No brand words are left for an empty query or for one like "logo", so brand logos then go
  // last.
  if (brand_words.empty()) return true;
  // Whole words must agree, in order and side by side: "github" lifts "github-alt" but "git" does
  // not.
  if (holds_run(pieces(icon.name, true), brand_words)) return false;
  return !std::any_of(icon.aliases.begin(), icon.aliases.end(), [&](const std::string& a) {
    return holds_run(pieces(a, true), brand_words);
  });
}

std::string join(const std::vector<std::string>& words, char sep) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += sep;
    out += words[i];
  }
  return out;
}

// Without a space, find gives npos and substr returns the whole title.
std::string_view first_word(std::string_view title) {
  return title.substr(0, title.find(' '));
}

// StyleDefault and StyleAll both admit every style here. The limit to one result per icon is
// applied later, in Index::search.
bool style_kind_admits(const StyleFilter& f, const Style& style, size_t index) {
  if (const auto* k = std::get_if<StyleKindOf>(&f)) {
    return (style.kind == StyleKind::Stroke) == k->stroke;
  }
  if (const auto* s = std::get_if<StyleSingle>(&f)) return s->index == index;
  return true;
}

}  // namespace

Index Index::make(const std::vector<Pack>& packs) {
  Index index;
  for (const Pack& p : packs) {
    Entry e;
    e.id = text::apply_case(p.id, doc::TextCase::Lower);
    e.title = text::apply_case(p.title, doc::TextCase::Lower);
    for (const Style& s : p.styles)
      e.styles.push_back(text::apply_case(s.id, doc::TextCase::Lower));
    e.bytes.reserve(p.icons.size());
    for (const Icon& icon : p.icons) {
      std::array<uint64_t, 2> b{byte_bits(icon.name), byte_bits(icon.category_lower)};
      for (const std::string& a : icon.aliases) b[0] |= byte_bits(a);
      for (const std::string& t : icon.tags) b[1] |= byte_bits(t);
      e.bytes.push_back(b);
    }
    index.entries.push_back(std::move(e));
  }
  return index;
}

std::vector<Glyph> Index::search(const std::vector<Pack>& packs, std::string_view query,
                                 const SearchFilter& filter) const {
  const std::string lower = text::apply_case(query, doc::TextCase::Lower);
  std::vector<std::string> words;
  for (size_t i = 0; i < lower.size();) {
    while (i < lower.size() && is_space(lower[i])) ++i;
    size_t j = i;
    while (j < lower.size() && !is_space(lower[j])) ++j;
    // Trailing white space leaves j equal to i, so no empty word is added.
    if (j > i) words.emplace_back(lower.substr(i, j - i));
    i = j;
  }
  const size_t pack_count = std::min(packs.size(), entries.size());
  Query q;
  std::vector<size_t> pack_words;  // pack indices named by the query
  std::vector<std::string> style_words;
  for (const std::string& w : words) {
    // A word on its own is always a term, so a lone pack or style name is searched for among the
    // icons instead of narrowing the search.
    if (words.size() < 2 || pack_count == 0) {
      q.terms.push_back(w);
      continue;
    }
    bool classified = false;
    // Packs are tried before styles, so a word that names both narrows by pack. The first matching
    // pack takes the word.
    for (size_t p = 0; p < pack_count && !classified; ++p) {
      if (w == entries[p].id || w == first_word(entries[p].title)) {
        pack_words.push_back(p);
        classified = true;
      }
    }
    for (size_t p = 0; p < pack_count && !classified; ++p) {
      if (std::find(entries[p].styles.begin(), entries[p].styles.end(), w) !=
          entries[p].styles.end()) {
        style_words.push_back(w);
        classified = true;
      }
    }
    if (!classified) q.terms.push_back(w);
  }
  q.hyphen = join(q.terms, '-');
  q.space = join(q.terms, ' ');

  std::vector<std::string_view> brand_words;
  for (const std::string& t : q.terms) {
    for (std::string_view p : pieces(t, false)) brand_words.push_back(p);
  }

  const uint64_t wanted = query_bits(q.hyphen);
  const bool several_terms = q.terms.size() >= 2;
  std::vector<Hit> hits;
  for (size_t p = 0; p < pack_count; ++p) {
    // The filter's pack and the packs named in the query both apply, so if they disagree nothing
    // is found.
    if (filter.set && *filter.set != p) continue;
    if (!pack_words.empty() &&
        std::find(pack_words.begin(), pack_words.end(), p) == pack_words.end()) {
      continue;
    }
    const Pack& pack = packs[p];
    const auto& bytes = entries[p].bytes;
    // Without one summary per icon the quick test is skipped, and rank_of alone decides.
    const bool summarised = bytes.size() == pack.icons.size();
    for (size_t i = 0; i < pack.icons.size(); ++i) {
      const Icon& icon = pack.icons[i];
      if (filter.brands && !icon.brand) continue;
      uint8_t rank = 0;
      // With no terms left, as when each word named a pack or a style, every admitted icon is a
      // hit of rank 0.
      if (!q.hyphen.empty()) {
        if (summarised && !may_match(bytes[i], wanted, several_terms)) continue;
        const auto r = rank_of(icon, q);
        if (!r) continue;
        rank = *r;
      }
      const bool down = icon.brand && !filter.brands && demoted(icon, brand_words);
      hits.push_back(Hit{down, rank,
                         static_cast<uint16_t>(std::min<size_t>(icon.name.size(), 65535)),
                         static_cast<uint8_t>(p), static_cast<uint32_t>(i)});
    }
  }

  if (q.hyphen.empty()) {
    // A stable sort keeps pack and file order within the ordinary icons and within the demoted
    // ones.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit& a, const Hit& b) { return a.demoted < b.demoted; });
  } else {
    // Within a rank the shorter name wins: for "arrow", "arrows" comes before "arrow-up". Pack
    // order and then the name settle ties, and hits equal in all of these keep file order.
    std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
      if (a.demoted != b.demoted) return a.demoted < b.demoted;
      if (a.rank != b.rank) return a.rank < b.rank;
      if (a.name_len != b.name_len) return a.name_len < b.name_len;
      if (a.pack != b.pack) return a.pack < b.pack;
      return packs[a.pack].icons[a.icon].name < packs[b.pack].icons[b.icon].name;
    });
  }

  // A style word in the query lifts the limit of one result per icon, so each style it admits is
  // returned.
  const bool one_each = std::holds_alternative<StyleDefault>(filter.style) && style_words.empty();
  std::vector<Glyph> out;
  out.reserve(hits.size());
  // One slot for each value a uint8_t style can take. The array is shared by all hits, so each hit
  // must clear the marks it sets.
  std::array<bool, 256> seen{};
  for (const Hit& h : hits) {
    const Pack& pack = packs[h.pack];
    const Entry& entry = entries[h.pack];
    auto accepted = [&](size_t s) {
      // Must come first, because the checks below index the style lists with `s`.
      if (s >= pack.styles.size()) return false;
      if (!style_words.empty() &&
          std::find(style_words.begin(), style_words.end(), entry.styles[s]) == style_words.end()) {
        return false;
      }
      return style_kind_admits(filter.style, pack.styles[s], s);
    };
    size_t top = 0;
    // Marking styles first and reading them back in ascending order returns each style once,
    // whatever the order of the drawings. `top` is one past the highest marked style and stays 0
    // when none is accepted, so such a hit yields nothing.
    for (const Drawing& d : pack.icons[h.icon].glyphs) {
      if (!accepted(d.style)) continue;
      seen[d.style] = true;
      top = std::max<size_t>(top, size_t{d.style} + 1);
    }
    bool taken = false;
    for (size_t s = 0; s < top; ++s) {
      if (!seen[s]) continue;
      seen[s] = false;
      // Continues instead of breaking so that the remaining marks are still cleared. A mark left
      // set could give the next icon a style it has no drawing for.
      if (one_each && taken) continue;
      out.push_back(Glyph::make(h.icon, h.pack, static_cast<uint8_t>(s)));
      taken = true;
    }
  }
  return out;
}

}  // namespace pelm::editor::icons
