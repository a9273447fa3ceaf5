/*
 * Prepares SVG text for the XML parser: it decodes a declared single-byte encoding to UTF-8 and
 * expands the entities declared in the DOCTYPE. `apply_prolog` reads the declared encoding,
 * decodes if needed, lets `internal_entities` scan the DOCTYPE, and passes its list and end index
 * to `expand`, which rewrites the text after it. The entities are views into the scanned text, so
 * that text must stay alive and unchanged until `expand` is done. A construct with no end marker
 * is taken to run to the end of the text.
 */
#include "svg/internal/prolog.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "svg/internal/lexer.h"

namespace pelm::svg::internal {
namespace {

bool starts(std::string_view s, size_t i, std::string_view with) {
  // The min keeps the unsigned subtraction from wrapping when i is past the end.
  return s.size() - std::min(i, s.size()) >= with.size() && s.compare(i, with.size(), with) == 0;
}

// The index just past `marker` from i on, or the end of the text.
size_t past(std::string_view s, size_t i, std::string_view marker) {
  const size_t at = s.find(marker, i);
  return at == std::string_view::npos ? s.size() : at + marker.size();
}

// The index just past the first '>' from i on outside quotes.
size_t past_tag(std::string_view s, size_t i) {
  // Holds the open quote character, or 0 outside quotes. In `<!ENTITY s "<a>">` the first '>' lies
  // inside the value and is passed over.
  char quote = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return s.size();
}

size_t skip_ws(std::string_view s, size_t i) {
  while (i < s.size() && is_ws(s[i])) ++i;
  return i;
}

size_t after_bom(std::string_view s) {
  return starts(s, 0, "\xEF\xBB\xBF") ? 3 : 0;
}

// The encoding named by the XML declaration; empty when none is.
std::string_view declared_encoding(std::string_view text) {
  const size_t i = after_bom(text);
  if (!starts(text, i, "<?xml")) return {};
  const size_t end = text.find("?>", i);
  if (end == std::string_view::npos) return {};
  // The search is confined to the declaration, so the word "encoding" further down in the document
  // is not picked up.
  const std::string_view decl = text.substr(i, end - i);
  size_t k = decl.find("encoding");
  if (k == std::string_view::npos) return {};
  k = skip_ws(decl, k + 8);
  if (k >= decl.size() || decl[k] != '=') return {};
  k = skip_ws(decl, k + 1);
  if (k >= decl.size() || (decl[k] != '"' && decl[k] != '\'')) return {};
  const size_t close = decl.find(decl[k], k + 1);
  if (close == std::string_view::npos) return {};
  return decl.substr(k + 1, close - k - 1);
}

bool is_utf8(std::string_view name) {
  // No declared encoding means UTF-8, the XML default, and ASCII is a subset of it, so neither
  // needs decoding.
  return name.empty() || iequals(name, "utf-8") || iequals(name, "utf8") ||
         iequals(name, "us-ascii") || iequals(name, "ascii");
}

// The single-byte encodings that files in the wild declare: ISO-8859-1 to -16 and the
// windows-1250 to -1258 code pages.
bool is_single_byte(std::string_view name) {
  auto number_after = [&](std::string_view prefix, int lo, int hi) {
    if (name.size() <= prefix.size() || !iequals(name.substr(0, prefix.size()), prefix))
      return false;
    auto n = parse_number(name.substr(prefix.size()));
    // The number must be whole and in range; 12 is refused since ISO 8859 has no such part.
    // "windows-1252" leaves 1252, which lies within 1250 to 1258.
    return n && *n == double(int(*n)) && *n >= lo && *n <= hi && *n != 12;
  };
  return number_after("iso-8859-", 1, 16) || number_after("iso8859-", 1, 16) ||
         number_after("iso_8859-", 1, 16) || number_after("windows-", 1250, 1258) ||
         number_after("cp", 1250, 1258) || iequals(name, "latin1") || iequals(name, "latin-1");
}

std::expected<std::string, Error> decode(std::string_view text, std::string_view encoding) {
  // `ucnv_convert` wants a name that ends in a null character, which a view into the declaration
  // does not have.
  const std::string name(encoding);
  // One byte of these encodings becomes at most three bytes of UTF-8, so the output fits; `resize`
  // then cuts it to the length written.
  std::string out(text.size() * 3 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_convert("UTF-8", name.c_str(), out.data(), int32_t(out.size()),
                                 text.data(), int32_t(text.size()), &status);
  if (U_FAILURE(status))
    return std::unexpected(Error{"the SVG's text could not be decoded from " + name});
  out.resize(size_t(n));
  return out;
}

struct Entity {
  std::string_view name;
  std::string_view value;
};

bool is_name_char(char c) {
  // Bytes from 0x80 up count as name characters, so names with multi-byte UTF-8 letters stay
  // whole. The cast is needed because char may be signed.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

// These five are left for the XML parser even if the DTD declares them again: expanding `&lt;`
// here would put a raw '<' into the markup.
bool predefined(std::string_view name) {
  return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
}

// The internal subset's general entities with quoted values, first declaration first; `end` is
// set past the DOCTYPE declaration (0 when there is none).
std::vector<Entity> internal_entities(std::string_view s, size_t& end) {
  std::vector<Entity> out;
  std::unordered_set<std::string_view> seen;
  end = 0;
  size_t i = after_bom(s);
  // The prolog: the XML declaration, comments, processing instructions and white space.
  while (true) {
    i = skip_ws(s, i);
    if (starts(s, i, "<!--")) {
      i = past(s, i + 4, "-->");
    } else if (starts(s, i, "<?")) {
      i = past(s, i + 2, "?>");
    } else {
      break;
    }
  }
  if (!starts(s, i, "<!DOCTYPE")) return out;
  // The subset starts at the first '[' before the declaration's end.
  size_t k = i + 9;
  // Quotes are tracked because a public or system identifier may itself contain '[' or '>'.
  char quote = 0;
  for (; k < s.size(); ++k) {
    const char c = s[k];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[' || c == '>') {
      break;
    }
  }
  if (k >= s.size() || s[k] == '>') {
    // There is no subset: either the declaration ended at '>' or the text ran out, where the min
    // keeps `end` within the text.
    end = std::min(k + 1, s.size());
    return out;
  }
  ++k;
  while (k < s.size()) {
    k = skip_ws(s, k);
    if (k >= s.size()) break;
    if (s[k] == ']') {
      end = past_tag(s, k + 1);
      return out;
    }
    if (starts(s, k, "<!--")) {
      k = past(s, k + 4, "-->");
    } else if (starts(s, k, "<?")) {
      k = past(s, k + 2, "?>");
    } else if (starts(s, k, "<!ENTITY")) {
      // Quotes are respected here, so a value holding markup such as `<rect/>` does not end the
      // declaration early.
      const size_t decl_end = past_tag(s, k);
      size_t j = skip_ws(s, k + 8);
      // A '%' marks a parameter entity, which is skipped whole.
      if (j < s.size() && s[j] != '%') {
        const size_t name_from = j;
        while (j < s.size() && is_name_char(s[j])) ++j;
        const std::string_view name = s.substr(name_from, j - name_from);
        j = skip_ws(s, j);
        // A quoted value is an internal entity; SYSTEM and PUBLIC ones are never read.
        if (!name.empty() && j < s.size() && (s[j] == '"' || s[j] == '\'')) {
          const size_t close = s.find(s[j], j + 1);
          // The insert comes last, so that a declaration refused by an earlier test does not claim
          // the name; a later duplicate fails the insert and is dropped.
          if (close != std::string_view::npos && close < decl_end && !predefined(name) &&
              seen.insert(name).second)
            out.push_back({name, s.substr(j + 1, close - j - 1)});
        }
      }
      k = decl_end;
    } else if (s[k] == '<') {
      k = past_tag(s, k);
    } else {
      ++k;  // a parameter entity reference or stray text
    }
  }
  // The subset was not closed, so `end` is the end of the text and `expand` has nothing left to
  // replace.
  end = s.size();
  return out;
}

// Works with an explicit stack in place of recursion: each frame holds the unread rest of the
// document (entity -1) or of an entity's value. For `&s;` whose value contains `&c;`, the document
// frame moves past `&s;`, s goes on top of it and then c on top of s; each is popped once read,
// and the frame below goes on.
std::expected<std::string, Error> expand(std::string_view s, size_t from,
                                         const std::vector<Entity>& entities) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  // The text up to the end of the DOCTYPE is copied as it is, so references inside the DTD stay
  // unexpanded.
  out.append(s.substr(0, from));
  struct Frame {
    std::string_view rest;
    int entity;
  };
  std::vector<Frame> stack{{s.substr(from), -1}};
  // Marks the entities that have a frame on the stack. A reference to one of them is written out
  // literally, so the stack cannot grow deeper than the number of entities plus one.
  std::vector<bool> active(entities.size(), false);
  std::unordered_map<std::string_view, size_t> index;
  for (size_t e = 0; e < entities.size(); ++e) index.emplace(entities[e].name, e);
  size_t added = 0;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const size_t at = f.rest.find_first_of("&<");
    if (at == std::string_view::npos) {
      out.append(f.rest);
      // The entity may be expanded again by a later reference, since it is no longer inside
      // itself.
      if (f.entity >= 0) active[size_t(f.entity)] = false;
      stack.pop_back();
      continue;
    }
    out.append(f.rest.substr(0, at));
    std::string_view r = f.rest.substr(at);
    if (r[0] == '<') {
      // References are not recognised inside comments and character data sections.
      size_t n = 1;
      // For an ordinary tag only the '<' is copied, so that references in its attribute values are
      // still found.
      if (r.starts_with("<!--"))
        n = past(r, 4, "-->");
      else if (r.starts_with("<![CDATA["))
        n = past(r, 9, "]]>");
      out.append(r.substr(0, n));
      f.rest = r.substr(n);
      continue;
    }
    size_t j = 1;
    while (j < r.size() && is_name_char(r[j])) ++j;
    int found = -1;
    if (j > 1 && j < r.size() && r[j] == ';') {
      if (auto it = index.find(r.substr(1, j - 1)); it != index.end() && !active[it->second])
        found = int(it->second);
    }
    if (found < 0) {
      // Only the '&' is copied and the scan goes on behind it. Unknown names, `&amp;` and `&#65;`
      // pass through this way, the last because '#' is not a name character.
      out.push_back('&');
      f.rest = r.substr(1);
      continue;
    }
    // This must come before the push below, which may reallocate the stack and leave `f` dangling.
    f.rest = r.substr(j + 1);
    // Each expansion costs at least one byte, so that empty entities cannot multiply work.
    added += entities[size_t(found)].value.size() + 1;
    if (added > MAX_ENTITY_BYTES)
      return std::unexpected(Error{"the SVG's entities expand past " +
                                   std::to_string(MAX_ENTITY_BYTES / 1048576) + " MB"});
    active[size_t(found)] = true;
    stack.push_back({entities[size_t(found)].value, found});
  }
  return out;
}

}  // namespace

std::expected<std::optional<std::string>, Error> apply_prolog(std::string_view text) {
  std::optional<std::string> decoded;
  const std::string_view encoding = declared_encoding(text);
  if (!is_utf8(encoding)) {
    if (!is_single_byte(encoding))
      return std::unexpected(
          Error{"the SVG's text encoding \"" + std::string(encoding) + "\" is not supported"});
    // Only the bytes are converted: the XML declaration in the result still names the old
    // encoding.
    auto d = decode(text, encoding);
    if (!d) return std::unexpected(d.error());
    decoded = std::move(*d);
  }
  const std::string_view s = decoded ? std::string_view(*decoded) : text;
  // A cheap test that spares most documents the scan of the DOCTYPE.
  if (s.find("<!ENTITY") == std::string_view::npos) return decoded;
  size_t end = 0;
  const std::vector<Entity> entities = internal_entities(s, end);
  if (entities.empty()) return decoded;
  auto expanded = expand(s, end, entities);
  if (!expanded) return std::unexpected(expanded.error());
  return std::optional<std::string>(std::move(*expanded));
}

}  // namespace pelm::svg::internal
