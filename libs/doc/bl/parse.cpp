#include "doc/bl/parse.h"

#include <array>

#include <algorithm>
#include <bit>
#include <cstring>
#include <charconv>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/fnv1a.h"
#include "doc/bl/call.h"
#include "doc/bl/internal/args.h"
#include "doc/bl/internal/known_call.h"
#include "doc/bl/internal/marks.h"
#include "doc/bl/kind.h"
#include "doc/bl/lex.h"
#include "doc/bl/props.h"
#include "doc/bl/refs.h"
#include "doc/bl/text.h"
#include "doc/bl/vector.h"
#include "doc/model/text_pool.h"

namespace pelm::doc::bl {

std::string ParseError::to_string() const {
  return std::to_string(line) + ":" + std::to_string(col) + ": " + message;
}

ParseError err(uint64_t line, uint64_t col, std::string message) {
  return ParseError{line, col, std::move(message)};
}

uint64_t column(std::string_view line, size_t byte_offset) {
  byte_offset = std::min(byte_offset, line.size());
  uint64_t col = 1;
  size_t i = 0;
  while (i < byte_offset) {
    const auto c = static_cast<unsigned char>(line[i]);
    size_t len = 1;
    if (c >= 0xC2 && c <= 0xF4) {
      // A well-formed sequence counts as one character; anything else byte by byte.
      const size_t want = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      size_t k = 1;
      while (k < want && i + k < line.size() &&
             (static_cast<unsigned char>(line[i + k]) & 0xC0) == 0x80)
        ++k;
      if (k == want) {
        const auto c1 = static_cast<unsigned char>(line[i + 1]);
        const bool overlong_or_surrogate = (c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) ||
                                           (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90);
        if (!overlong_or_surrogate) len = want;
      }
    }
    i += len;
    ++col;
  }
  return col;
}

namespace {

std::string_view trim(std::string_view s) {
  return internal::strip_in(s);
}

// Without trailing blanks (spaces and tabs, the characters that separate a row's words). Other
// white space belongs to the word it ends, as it does inside a row, so that a word prints back
// the same wherever it stands.
std::string_view trim_blanks_end(std::string_view s) {
  const size_t e = s.find_last_not_of(" \t");
  return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}

// ---- Header
// --------------------------------------------------------------------------------------

constexpr std::array<std::string_view, 1> KEYS_ENABLED{"backgroundEnabled"};
constexpr std::array<std::string_view, 2> KEYS_BACKGROUND{"backgroundColor", "background"};
constexpr std::array<std::string_view, 1> KEYS_GEN{"gen"};
constexpr std::array<std::string_view, 1> KEYS_BLACKBOARD{"blackboardColor"};
constexpr std::array<std::string_view, 1> KEYS_DS{"designSystem"};

std::optional<bool> read_bool(std::string_view v) {
  v = trim(v);
  if (v == "true") return true;
  if (v == "false") return false;
  return std::nullopt;
}

std::optional<Color> read_color(std::string_view v) {
  return Color::parse_hex(trim(v));
}

std::optional<uint64_t> read_gen(std::string_view v) {
  v = trim(v);
  if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc{} || p != v.data() + v.size()) return std::nullopt;
  return n;
}

std::optional<std::string> read_design_system(std::string_view v) {
  v = trim(v);
  if (v.empty() || v.find('\n') != std::string_view::npos) return std::nullopt;
  return std::string(v);
}

// The value of the last pair of `extra` whose key is in the field's group.
const std::string* last_value(const CanvasHeader& h, HeaderField field) {
  const auto keys = header_field_keys(field);
  for (size_t i = h.extra.size(); i-- > 0;) {
    if (std::find(keys.begin(), keys.end(), h.extra[i].first) != keys.end())
      return &h.extra[i].second;
  }
  return nullptr;
}

// Counted eight characters at a time: every row is indented, and a loop per space ended in a
// wrongly guessed branch on nearly every row.
size_t leading_spaces(std::string_view s) {
  size_t n = 0;
  while (n + 8 <= s.size()) {
    uint64_t eight;
    std::memcpy(&eight, s.data() + n, 8);
    const uint64_t others = eight ^ 0x2020202020202020ULL;  // zero bytes where spaces are
    if (others != 0) {
      // The lowest byte that is not a space (bytes are loaded in memory order on little-endian
      // targets; elsewhere the loop below counts).
      if constexpr (std::endian::native == std::endian::little)
        return n + static_cast<size_t>(std::countr_zero(others)) / 8;
      break;
    }
    n += 8;
  }
  while (n < s.size() && s[n] == ' ') ++n;
  return n;
}

// Whether the sixteen bytes at `p` are all hex digits (of either case), as `Id::parse` takes them:
// the first pass asks this of every row and needs no value, so all sixteen are tested at once.
bool sixteen_hex(const char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto within = [](__m128i x, char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(hi + 1)), x));
  };
  // Setting the 0x20 bit turns 'A' to 'F' into 'a' to 'f' and no other byte into those.
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i hex = _mm_or_si128(within(v, '0', '9'), within(folded, 'a', 'f'));
  return _mm_movemask_epi8(hex) == 0xFFFF;
#else
  return Id::parse(std::string_view(p, 16)).has_value();
#endif
}

// A header line that continues the previous value: more than two leading spaces, or "- " after
// the leading white space.
bool header_continuation(std::string_view line) {
  if (leading_spaces(line) > 2) return true;
  const size_t b = line.find_first_not_of(" \t");
  return b != std::string_view::npos && b + 1 < line.size() && line[b] == '-' &&
         (line[b + 1] == ' ' || line[b + 1] == '\t');
}

// ---- Rows
// ----------------------------------------------------------------------------------------

// What the reader remembers about an open element while its block is read.
struct OpenState {
  // How many override rows each target has had among the element's children so far: the last
  // part of an override row's id.
  std::unordered_map<std::string, uint64_t> override_counts;
  // For a vector: the index in its region fills of each region's first fill. Comment groups in
  // `anchored_comments` are kept in this order, the order the printer writes them in.
  std::unordered_map<uint32_t, size_t> region_first;
  // Where each anchor's group stands in `anchored_comments`, by `anchor_key`.
  std::unordered_map<uint64_t, size_t> anchor_at;
  // The order key of each group in `anchored_comments` (see `anchor_order`), and whether a group
  // arrived out of that order, so the element sorts its groups once when its block closes.
  std::vector<uint64_t> group_order;
  bool groups_unsorted = false;
};

// One key per anchor: a region number, or one past every region number for the spans row.
uint64_t anchor_key(const ContinuationAnchor& a) {
  const auto* r = a.get_if<ContinuationAnchor::Region>();
  return r ? r->region : (uint64_t{1} << 32);
}

// Puts the comment groups of a closed element in the order the printer writes their rows: region
// groups by their region's first fill; the spans group after the regions whose groups came before
// it. Sorting once at the end keeps the reading of N groups linear in N (apart from the sort).
void order_groups(Element& e, OpenState& state) {
  if (!state.groups_unsorted) return;
  auto& list = e.rare.mut().anchored_comments;
  std::vector<size_t> idx(list.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::stable_sort(idx.begin(), idx.end(),
                   [&](size_t a, size_t b) { return state.group_order[a] < state.group_order[b]; });
  std::vector<std::pair<ContinuationAnchor, std::vector<std::string>>> sorted;
  sorted.reserve(list.size());
  for (size_t i : idx) sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

// The element tree under construction. Elements are built in place, in their parent's list of
// children or the top level; `stack` points at the chain of open elements, each the last child of
// the one before it, so a new row moves at most its closed older siblings (and their subtrees only
// by pointer).
struct Tree {
  std::vector<Element> roots;
  std::vector<Element*> stack;
  // Per open element, plus one for the top level at index 0; made when first needed, since most
  // elements have no override rows or comment groups and the maps cost a construction and a
  // destruction per element otherwise.
  std::vector<std::optional<OpenState>> open{1};

  // The state of the element last in `stack` (or of the top level).
  OpenState& innermost() {
    auto& state = open.back();
    if (!state) state.emplace();
    return *state;
  }

  // Closes open elements until `level` remain.
  void unwind(size_t level) {
    if (stack.size() <= level) return;
    for (size_t k = level; k < stack.size(); ++k) {
      if (open[k + 1]) order_groups(*stack[k], *open[k + 1]);
    }
    stack.resize(level);
    open.resize(level + 1);
  }

  // A new element as the last child of the element last in `stack` (or at the top level).
  // `children` is the number of element rows found below it ahead of time (see `count_children`):
  // room for them is made at once, so that children are not moved again and again as the list
  // grows.
  Element& add(Id id, uint32_t children) {
    std::vector<Element>& siblings = stack.empty() ? roots : stack.back()->children;
    // A payload-free kind until the head is known (an empty `Other` would allocate).
    Element& e = siblings.emplace_back(id, ElementKind::Frame{});
    if (children > 0) e.children.reserve(children);
    stack.push_back(&e);
    open.emplace_back();
    return e;
  }
};

// An override row's id: FNV-1a over the parent's id, the override word in its printed form and
// the number of earlier siblings overriding the same target, so that reading a page (or its
// canonical reprint) again gives the same ids.
Id override_id(const Tree& tree, std::string_view word, uint64_t count) {
  uint64_t h = 0xc5726f7f4345bb1dULL;
  auto u64 = [&h](uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= base::FNV1A64_PRIME;
    }
  };
  u64(tree.stack.empty() ? 0 : tree.stack.back()->id.value);
  h = base::fnv1a64_continue(h, word);
  u64(count);
  return Id{h};
}

// One pass over a row's body: the first bracket or string fault, exactly as `unbalanced` reports
// it, or else the top-level words, exactly as `split_top_into` gives them (in a balanced body the
// bracket depth never drops below zero, so both scans agree on what is top level). `opens` is
// scratch kept from row to row.
struct OpenBracket {
  char kind;
  size_t offset;
};

// Along with each word, the call it forms, as `call` gives it: in a balanced body a word's first
// bracket opens at top level and the word is a call when the bracket that brings the depth back
// to zero is its last character (both scans skip strings alike and count brackets of either kind).
// A call is kept as the offset of its opening bracket in the word (4 bytes a word, so a hostile
// row of millions of words costs little more than its words): see `word_call`.
using internal::CALL_UNKNOWN;
using internal::NOT_A_CALL;

std::optional<Call> word_call(std::string_view word, uint32_t open) {
  return internal::ArgCalls::piece_call(word, open);
}

std::optional<Imbalance> scan_row(std::string_view text, std::vector<OpenBracket>& opens,
                                  std::vector<std::string_view>& words,
                                  std::vector<uint32_t>& calls) {
  opens.clear();
  words.clear();
  calls.clear();
  size_t quote_at = 0;
  size_t start = 0;
  // The current word's first opening bracket and the first bracket that closes back to top level.
  size_t first_open = std::string_view::npos;
  size_t first_close = std::string_view::npos;
  // Kept in the scan loop: called for every word, it was a call of its own.
  const auto end_word = [&](size_t end) __attribute__((always_inline)) {
    words.push_back(text.substr(start, end - start));
    if (first_open != std::string_view::npos && first_close == end - 1) {
      const size_t open = first_open - start;
      calls.push_back(open < CALL_UNKNOWN ? static_cast<uint32_t>(open) : CALL_UNKNOWN);
    } else {
      calls.push_back(NOT_A_CALL);
    }
    first_open = first_close = std::string_view::npos;
  };
  // The block of sixteen bytes from `i` is taken mark by mark (blanks, quotes and brackets); runs
  // of other characters are never visited. Inside brackets blanks separate nothing and are passed
  // over; after a string the scan starts a fresh block past its closing quote.
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    uint32_t marks = internal::marks16<' ', '\t', '"', '(', ')', '[', ']'>(text, i);
    size_t next = i + 16;
    while (marks != 0) {
      const size_t at = i + static_cast<size_t>(std::countr_zero(marks));
      marks &= marks - 1;
      const char c = text[at];
      switch (c) {
        case ' ':
        case '\t':
          if (opens.empty()) {
            if (at > start) end_word(at);
            start = at + 1;
          }
          break;
        case '"': {
          quote_at = at;
          const size_t close = internal::closing_quote(text, at + 1);
          if (close == n) return Imbalance{quote_at, "unterminated string"};
          next = close + 1;
          marks = 0;
          break;
        }
        case '(':
        case '[':
          if (opens.empty() && first_open == std::string_view::npos) first_open = at;
          opens.push_back({c, at});
          break;
        default:  // ')' or ']'
          if (opens.empty()) return Imbalance{at, "closing bracket without an opener"};
          if (opens.back().kind != (c == ')' ? '(' : '['))
            return Imbalance{at, "mismatched closing bracket"};
          opens.pop_back();
          if (opens.empty() && first_close == std::string_view::npos) first_close = at;
          break;
      }
    }
    i = next;
  }
  if (!opens.empty()) return Imbalance{opens.back().offset, "unclosed bracket"};
  if (text.size() > start) end_word(text.size());
  return std::nullopt;
}

}  // namespace

std::optional<Imbalance> internal::scan_words(std::string_view body,
                                              std::vector<std::string_view>& words,
                                              std::vector<std::optional<Call>>& calls) {
  std::vector<OpenBracket> opens;
  std::vector<uint32_t> offsets;
  calls.clear();
  auto fault = scan_row(body, opens, words, offsets);
  for (size_t i = 0; i < offsets.size(); ++i) calls.push_back(word_call(words[i], offsets[i]));
  return fault;
}

namespace {

enum class RowForm : uint8_t { Override, BareId, HashId, Handle, Create, Continuation };

bool is_passed_over_in_scan(std::string_view word) {
  const std::string_view h = head_of(word);
  return h == "al" || h == "arc" || h == "undo" || h == "redo" || h == "clone" || h == "delete" ||
         h == "ungroup";
}

class Reader {
 public:
  Reader(std::string_view text, const IdSource* next_id) : text_(text), next_id_(next_id) {}

  std::expected<Document, ParseError> run();

 private:
  void split_lines();
  void count_children(size_t from);
  std::expected<void, ParseError> row(size_t index);
  void continuation_row(size_t level, std::string_view rest, std::string_view body,
                        std::optional<std::string> comment_line);
  void element_row(RowForm form, Id id, uint32_t children, std::optional<Target> target,
                   std::string_view rest, std::span<const std::string_view> words,
                   std::span<const uint32_t> calls,
                   const std::optional<InlineComment>& comment);

  std::string_view text_;
  const IdSource* next_id_;
  std::vector<std::string_view> lines_;
  Document doc_;
  Tree tree_;
  std::vector<std::string> pending_;
  std::vector<std::string_view> words_;
  // The call each word of `words_` forms, found by the same scan.
  std::vector<uint32_t> calls_;
  std::vector<OpenBracket> opens_;
  // Per line, the element rows directly below it; the last entry counts the top level.
  std::vector<uint32_t> child_rows_;
  // The retained row texts and their key orders, many to a block.
  TextPool row_texts_;
};

void Reader::split_lines() {
  // Pieces between line feeds, without the carriage returns right before a line feed. The empty
  // piece after a final line feed is no line.
  // The last piece, when the text does not end with a line feed, loses its carriage returns the
  // same way, so a final "\r" never reaches a row or the header.
  size_t start = 0;
  lines_.reserve(text_.size() / 64 + 1);
  while (start < text_.size()) {
    size_t nl = text_.find('\n', start);
    if (nl == std::string_view::npos) {
      nl = text_.size();
      doc_.no_final_newline = true;
    }
    // Every carriage return right before the line feed goes: a line read back ends the same.
    size_t end = nl;
    while (end > start && text_[end - 1] == '\r') --end;
    lines_.push_back(text_.substr(start, end - start));
    start = nl + 1;
  }
}

// A cheap first pass over the rows, by indentation and first word only: how many element rows
// sit directly under each element row. It only sizes the lists of children; rows it misjudges
// (and rows the reader refuses) merely make a list grow as it would without it.
void Reader::count_children(size_t from) {
  child_rows_.assign(lines_.size() + 1, 0);
  std::vector<size_t> open;  // the line of the last element row at each level
  const bool authoring = next_id_ != nullptr;
  for (size_t k = from; k < lines_.size(); ++k) {
    const std::string_view line = lines_[k];
    if (line == "bp:end") break;
    if (is_comment_line(line)) continue;
    const size_t spaces = leading_spaces(line);
    if (spaces % 2 != 0 || (spaces < line.size() && line[spaces] == '\t')) continue;
    const size_t level = spaces / 2;
    if (level > open.size()) continue;
    // The first word is told from the start of the rest of the line, without finding its end: it
    // is an id when 16 hex digits end at a blank or the line's end, and its head is a given word
    // when that word ends at a bracket, a blank or the line's end.
    const std::string_view rest = line.substr(spaces);
    const auto word_ends_at = [&rest](size_t at) {
      return at == rest.size() || rest[at] == ' ' || rest[at] == '\t';
    };
    const auto head_is = [&](std::string_view word) {
      return rest.starts_with(word) &&
             (word_ends_at(word.size()) || rest[word.size()] == '(' || rest[word.size()] == '[');
    };
    bool element;
    if (authoring) {
      element = !head_is("spans") && !head_is("vr");
    } else {
      element = (rest.size() >= 16 && word_ends_at(16) && sixteen_hex(rest.data())) ||
                rest.starts_with("override(");
    }
    if (!element) continue;
    open.resize(level);
    uint32_t& n = child_rows_[level == 0 ? lines_.size() : open.back()];
    n += n < UINT32_MAX;
    open.push_back(k);
  }
}

std::expected<Document, ParseError> Reader::run() {
  split_lines();
  size_t i = 0;
  if (!lines_.empty() && lines_[0] == "bp:v1") {
    auto first_row = parse_header(lines_, 1, doc_.header);
    if (!first_row) return std::unexpected(first_row.error());
    i = *first_row;
  } else if (next_id_ == nullptr) {
    return std::unexpected(err(1, 1, "expected `bp:v1` on the first line"));
  }
  count_children(i);
  tree_.roots.reserve(child_rows_.back());
  for (; i < lines_.size(); ++i) {
    if (lines_[i] == "bp:end") {
      doc_.has_end = true;
      for (size_t k = i + 1; k < lines_.size(); ++k) doc_.tail.emplace_back(lines_[k]);
      break;
    }
    if (auto r = row(i); !r) return std::unexpected(r.error());
  }
  tree_.unwind(0);
  doc_.roots = std::move(tree_.roots);
  doc_.trailing = std::move(pending_);
  return std::move(doc_);
}

std::expected<void, ParseError> Reader::row(size_t index) {
  const std::string_view line = lines_[index];
  const uint64_t lineno = index + 1;
  if (is_comment_line(line)) {
    pending_.emplace_back(line);
    return {};
  }
  const size_t spaces = leading_spaces(line);
  if (spaces < line.size() && line[spaces] == '\t') {
    return std::unexpected(
        err(lineno, column(line, spaces), "indent with two spaces per level, not tabs"));
  }
  if (spaces % 2 != 0) {
    return std::unexpected(
        err(lineno, column(line, spaces), "indentation must be a multiple of two spaces"));
  }
  const size_t level = spaces / 2;
  const std::string_view rest = line.substr(spaces);
  std::string_view body = trim_blanks_end(rest);
  // Most rows hold no comment marker at all: look for one only when the pair of characters is
  // there.
  const bool may_comment =
      body.find("//") != std::string_view::npos || body.find("--") != std::string_view::npos;
  const std::optional<InlineComment> comment = may_comment ? inline_comment(body) : std::nullopt;
  if (comment) body = trim_blanks_end(body.substr(0, comment->offset));
  if (auto fault = scan_row(body, opens_, words_, calls_)) {
    return std::unexpected(
        err(lineno, column(line, spaces + fault->offset), std::string(fault->message)));
  }
  // A comment line never reaches here, so the body holds at least one word.
  const std::string_view first = words_.front();
  const bool authoring = next_id_ != nullptr;
  const auto at_indent = [&](std::string_view message) {
    return std::unexpected(err(lineno, column(line, spaces), std::string(message)));
  };

  RowForm form;
  Id id{};
  std::optional<Target> target;
  std::span<const std::string_view> words(words_);
  if (auto c = first[0] == 'o' && first.starts_with("override") ? paren_call(first) : std::nullopt;
      c && c->head == "override" && (target = parse_target(c->inner))) {
    form = RowForm::Override;
    words = words.subspan(1);
  } else if (auto bare = Id::parse(first)) {
    form = RowForm::BareId;
    id = *bare;
    words = words.subspan(1);
  } else if (!authoring) {
    if (level == 0) return at_indent("expected a 16-hex element id");
    form = RowForm::Continuation;
  } else if (first.starts_with('#')) {
    if (auto hashed = Id::parse(first.substr(1))) {
      form = RowForm::HashId;
      id = *hashed;
      words = words.subspan(1);
    } else {
      form = RowForm::Handle;
    }
  } else if (const std::string_view h = head_of(first); h == "spans" || h == "vr") {
    form = RowForm::Continuation;
  } else {
    form = RowForm::Create;
  }

  if (form == RowForm::Continuation) {
    if (level == 0 || level > tree_.stack.size()) {
      return at_indent("continuation row without an element one level above it");
    }
    std::optional<std::string> comment_line;
    if (comment && !(comment->kind == CommentKind::Slash && trim(comment->text).empty())) {
      // A converted row's trailing comment is kept as a comment line above the regenerated row.
      comment_line = std::string(spaces, ' ');
      if (comment->kind == CommentKind::Slash) {
        *comment_line += "// ";
        *comment_line += trim(comment->text);
      } else {
        *comment_line += "-- ";
        *comment_line += comment->text;
      }
    }
    continuation_row(level, rest, body, std::move(comment_line));
    return {};
  }

  if (level > tree_.stack.size()) return at_indent("indentation jumps more than one level");
  if (level >= MAX_DEPTH) {
    return at_indent("element nested " + std::to_string(level + 1) + " levels deep; at most " +
                     std::to_string(MAX_DEPTH) + " levels are allowed (bl::MAX_DEPTH)");
  }
  tree_.unwind(level);

  if (form == RowForm::Override && !authoring) {
    const std::string word = "override(" + fmt_target(*target) + ")";
    uint64_t& count = tree_.innermost().override_counts[word];
    id = override_id(tree_, word, count);
    ++count;
  } else if (form != RowForm::BareId && form != RowForm::HashId) {
    id = (*next_id_)();
  }
  const std::span<const uint32_t> calls =
      std::span<const uint32_t>(calls_).subspan(words_.size() - words.size());
  element_row(form, id, child_rows_[index], std::move(target), rest, words, calls, comment);
  return {};
}

void Reader::continuation_row(size_t level, std::string_view rest, std::string_view body,
                              std::optional<std::string> comment_line) {
  tree_.unwind(level);
  Element& e = *tree_.stack.back();
  OpenState& state = tree_.innermost();
  const uint64_t pos = e.children.size();
  for (const std::string& c : pending_) {
    e.rare.mut().inner_lines.push_back(c);
    e.rare.mut().inner_line_pos.push_back(pos);
  }
  e.rare.mut().inner_lines.emplace_back(rest);
  e.rare.mut().inner_line_pos.push_back(pos);

  // Spans rows of a text and region fill rows of a vector become data; the comment lines above
  // them are remembered with the row they belong to, since the printer regenerates the row.
  std::optional<ContinuationAnchor> anchor;
  const std::string_view h = head_of(words_.front());
  if (h == "spans" && e.kind.is<ElementKind::Text>()) {
    // An empty spans row adds nothing and would not be printed again: it stays text.
    if (auto spans = parse_spans_row(body); spans && !spans->empty()) {
      // The first spans row gives the list itself; later ones add to it.
      if (e.spans.empty()) {
        e.spans = std::move(*spans);
      } else {
        e.spans.insert(e.spans.end(), std::make_move_iterator(spans->begin()),
                       std::make_move_iterator(spans->end()));
      }
      anchor = ContinuationAnchor::Spans{};
    }
  } else if (h == "vr" && e.kind.is<ElementKind::Vector>()) {
    // The row's words and their calls are those of the scan that checked it.
    const std::optional<Call> calls[] = {word_call(words_[0], calls_[0]),
                                         words_.size() > 1 ? word_call(words_[1], calls_[1])
                                                           : std::nullopt};
    if (auto fill = internal::region_fill_row_known(words_, calls)) {
      const uint32_t region = fill->first;
      auto& fills = e.kind.get_if<ElementKind::Vector>()->network->region_fills;
      state.region_first.try_emplace(region, fills.size());
      fills.push_back(std::move(*fill));
      anchor = ContinuationAnchor::Region{region};
    }
  }
  if (!anchor) {
    for (std::string& c : pending_) e.rare.mut().continuation_comments.push_back(std::move(c));
    e.rare.mut().continuation_comments.emplace_back(rest);
    pending_.clear();
    return;
  }
  if (comment_line) pending_.push_back(std::move(*comment_line));
  if (pending_.empty()) return;
  auto& entries = e.rare.mut().anchored_comments;
  const auto [at, fresh] = state.anchor_at.try_emplace(anchor_key(*anchor), entries.size());
  if (!fresh) {
    for (std::string& c : pending_) entries[at->second].second.push_back(std::move(c));
  } else {
    // Region groups stay in the order of their regions' first fills, as the printer writes them;
    // the spans group stays after the region groups that came before it. Keys are doubled so the
    // spans group sits between two regions' keys.
    uint64_t order = 0;
    if (const auto* r = anchor->get_if<ContinuationAnchor::Region>()) {
      order = 2 * (uint64_t{state.region_first.at(r->region)} + 1);
    } else {
      order = state.group_order.empty()
                  ? 1
                  : *std::max_element(state.group_order.begin(), state.group_order.end()) | 1;
    }
    if (!state.group_order.empty() && order < state.group_order.back())
      state.groups_unsorted = true;
    state.group_order.push_back(order);
    entries.push_back({*anchor, std::move(pending_)});
  }
  pending_.clear();
}

void Reader::element_row(RowForm form, Id id, uint32_t children, std::optional<Target> target,
                         std::string_view rest, std::span<const std::string_view> words,
                         std::span<const uint32_t> calls,
                         const std::optional<InlineComment>& comment) {
  Element& e = tree_.add(id, children);
  const bool authoring = next_id_ != nullptr;
  const bool targets_row = form == RowForm::Override || form == RowForm::Handle;
  if (target) e.rare.mut().override_target = std::move(*target);

  // The head: after leading placement words (and, on override and handle rows, leading "#"
  // words), the first word unless it is a property word; else the first later word that reads as
  // a kind, up to the name or a handle.
  size_t k = 0;
  while (k < words.size() && is_leading_placement(words[k])) ++k;
  if (targets_row) {
    while (k < words.size() && words[k].starts_with('#')) ++k;
  }
  std::optional<size_t> head_at;
  std::optional<HeadResult> head;
  if (k < words.size()) {
    const std::string_view w = words[k];
    if (!is_prop_token(w) && !(targets_row && head_of(w) == "al")) {
      head_at = k;
      head = internal::parse_head_known(w, word_call(w, calls[k]));
    } else {
      for (size_t j = k + 1; j < words.size(); ++j) {
        const std::string_view later = words[j];
        if (later.starts_with('"') || later.starts_with('#')) break;
        if (is_prop_token(later) || is_passed_over_in_scan(later)) continue;
        HeadResult r = internal::parse_head_known(later, word_call(later, calls[j]));
        if (!r.kind.is<ElementKind::Other>() && !r.kind.is<ElementKind::Directive>()) {
          head_at = j;
          head = std::move(r);
          break;
        }
      }
    }
  }

  // The head's size and arc shorthands are read as "s(...)" and "arc(...)" words in its place.
  std::string size_word;
  std::string arc_word;
  if (head) {
    e.kind = std::move(head->kind);
    // The "()" of a head is remembered where the printed head does not bring brackets of its own
    // ("al()" prints "al(v)", "t()" prints "t(\"\")"), so that a reprint reads back the same flag;
    // a head the format does not define keeps it whatever its name.
    if (const std::string_view word = words[*head_at]; word.ends_with("()")) {
      const std::string printed = fmt_kind(e.kind, true);
      if (printed.find_first_of("([") == std::string::npos &&
          (has_empty_parens(word) || e.kind.is<ElementKind::Other>()))
        e.rare.mut().empty_parens = true;
    }
    if (head->size) size_word = fmt_size(*head->size);
    if (head->arc) arc_word = fmt_pair("arc", head->arc->first, head->arc->second);
  } else if (form != RowForm::Create) {
    e.kind = ElementKind::Other{};  // a row that gives no kind
  } else {
    const bool comp = std::any_of(words.begin(), words.end(), [](std::string_view w) {
      return w == "comp" || w == "component";
    });
    e.kind = comp ? ElementKind(ElementKind::Frame{}) : ElementKind(ElementKind::Rect{});
  }

  // Every word but the head records at most one key, and the head's size and arc one each: the
  // list is made once at its largest size (one key slot fewer than words for most rows).
  const size_t most_keys =
      words.size() - (head_at ? 1 : 0) + (size_word.empty() ? 0 : 1) + (arc_word.empty() ? 0 : 1);
  if (most_keys > 0) e.keys.reserve(most_keys);
  for (size_t j = 0; j < words.size(); ++j) {
    if (head_at && j == *head_at) {
      if (!size_word.empty()) parse_prop(e, size_word);
      if (!arc_word.empty()) parse_prop(e, arc_word);
      continue;
    }
    internal::parse_prop_known(e, words[j], word_call(words[j], calls[j]));
  }

  if (!pending_.empty()) e.rare.mut().comments_before = std::move(pending_);
  pending_.clear();
  if (comment) {
    if (comment->kind == CommentKind::Slash) {
      if (const std::string_view text = trim(comment->text); !text.empty())
        e.rare.mut().comment = std::string(text);
    } else {
      e.rare.mut().dash_comment = std::string(comment->text);
    }
  }
  // Rows whose id came from the text keep their text for printing back.
  if (form == RowForm::BareId || (form == RowForm::Override && !authoring)) {
    e.source = row_texts_.add(rest);
    e.keys.share_in(row_texts_);
    e.edited = false;
  }
}

}  // namespace

bool is_comment_line(std::string_view line) {
  // Most lines are rows: their first character after the indentation settles it.
  const size_t i = leading_spaces(line);
  if (i < line.size() && line[i] != '/' && line[i] != '-' && line[i] != '#' &&
      !internal::is_white(line[i])) {
    return false;
  }
  const std::string_view t = trim(line);
  return t.empty() || t.starts_with("//") || t.starts_with("--") || t.starts_with("# ") || t == "#";
}

std::span<const std::string_view> header_field_keys(HeaderField field) {
  switch (field) {
    case HeaderField::BackgroundEnabled:
      return KEYS_ENABLED;
    case HeaderField::BackgroundColor:
      return KEYS_BACKGROUND;
    case HeaderField::Gen:
      return KEYS_GEN;
    case HeaderField::BlackboardColor:
      return KEYS_BLACKBOARD;
    case HeaderField::DesignSystem:
      return KEYS_DS;
  }
  return {};
}

void set_typed_header(CanvasHeader& h) {
  auto value = [&h](HeaderField f) -> std::string_view {
    const std::string* v = last_value(h, f);
    return v ? std::string_view(*v) : std::string_view();
  };
  const bool has[] = {last_value(h, HeaderField::BackgroundEnabled) != nullptr,
                      last_value(h, HeaderField::BackgroundColor) != nullptr,
                      last_value(h, HeaderField::Gen) != nullptr,
                      last_value(h, HeaderField::BlackboardColor) != nullptr,
                      last_value(h, HeaderField::DesignSystem) != nullptr};
  h.background_enabled = has[0] ? read_bool(value(HeaderField::BackgroundEnabled)) : std::nullopt;
  h.background_color = has[1] ? read_color(value(HeaderField::BackgroundColor)) : std::nullopt;
  h.gen = has[2] ? read_gen(value(HeaderField::Gen)) : std::nullopt;
  h.blackboard_color = has[3] ? read_color(value(HeaderField::BlackboardColor)) : std::nullopt;
  h.design_system = has[4] ? read_design_system(value(HeaderField::DesignSystem)) : std::nullopt;
}

bool header_field_reads(const CanvasHeader& h, HeaderField field, std::string_view value) {
  switch (field) {
    case HeaderField::BackgroundEnabled:
      return read_bool(value) == h.background_enabled;
    case HeaderField::BackgroundColor:
      return read_color(value) == h.background_color;
    case HeaderField::Gen:
      return read_gen(value) == h.gen;
    case HeaderField::BlackboardColor:
      return read_color(value) == h.blackboard_color;
    case HeaderField::DesignSystem:
      return read_design_system(value) == h.design_system;
  }
  return false;
}

std::optional<std::string> header_field_value(const CanvasHeader& h, HeaderField field) {
  switch (field) {
    case HeaderField::BackgroundEnabled:
      if (h.background_enabled) return *h.background_enabled ? "true" : "false";
      break;
    case HeaderField::BackgroundColor:
      if (h.background_color) return h.background_color->to_hex();
      break;
    case HeaderField::Gen:
      if (h.gen) return std::to_string(*h.gen);
      break;
    case HeaderField::BlackboardColor:
      if (h.blackboard_color) return h.blackboard_color->to_hex();
      break;
    case HeaderField::DesignSystem:
      if (h.design_system) return *h.design_system;
      break;
  }
  return std::nullopt;
}

std::expected<size_t, ParseError> parse_header(std::span<const std::string_view> lines,
                                               size_t start, CanvasHeader& header) {
  header.extra.clear();
  header.lines.emplace();
  auto& kept = *header.lines;
  if (start < lines.size() && lines[start] == "---") {
    kept.emplace_back("---");
    set_typed_header(header);
    return start + 1;
  }
  if (start >= lines.size() || lines[start] != "canvas:") {
    set_typed_header(header);
    return start;
  }
  kept.emplace_back("canvas:");
  for (size_t i = start + 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    kept.emplace_back(line);
    if (line == "---") {
      set_typed_header(header);
      return i + 1;
    }
    if (!header.extra.empty() && !trim(line).empty() && header_continuation(line)) {
      std::string& value = header.extra.back().second;
      value += '\n';
      value += line;
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      return std::unexpected(err(i + 1, 1, "expected `key: value` in the canvas header"));
    const std::string_view key = trim(line.substr(0, colon));
    if (key.empty()) return std::unexpected(err(i + 1, 1, "empty key in the canvas header"));
    std::string_view value = line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    header.extra.emplace_back(std::string(key), std::string(value));
  }
  return std::unexpected(err(lines.size(), 1, "canvas header is missing its `---` terminator"));
}

std::expected<Document, ParseError> parse_document(std::string_view text, const IdSource* next_id) {
  return Reader(text, next_id).run();
}

std::expected<Document, ParseError> parse(std::string_view text) {
  return parse_document(text, nullptr);
}

std::expected<Document, ParseError> parse_authoring(std::string_view text,
                                                    const IdSource& next_id) {
  return parse_document(text, &next_id);
}

}  // namespace pelm::doc::bl
