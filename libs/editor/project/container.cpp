#include "editor/project/container.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "editor/project/internal/json_string.h"
#include "editor/project/internal/text.h"

namespace pelm::editor::project::container {
namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";
constexpr std::string_view HEADER = "=== page ";
constexpr std::string_view CURRENT = "current ";

// The line content: the line without every trailing "\r" and "\n".
std::string_view content_of(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The start of the first line at or after `from` (itself a line start) that begins with
// "=== page ", or the text's size. Page text rarely holds "=", so the search runs from one "=" to
// the next and looks only at those that start a line.
size_t find_header_line(std::string_view text, size_t from) {
  const char* base = text.data();
  size_t k = from;
  while (k < text.size()) {
    const void* hit = std::memchr(base + k, '=', text.size() - k);
    if (!hit) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - base);
    if ((at == from || base[at - 1] == '\n') && text.substr(at).starts_with(HEADER)) return at;
    k = at + 1;
  }
  return text.size();
}

// Reads a header's content (which begins with "=== page ") into a new section.
template <class LineNumber>
std::expected<Section, std::string> read_header(std::string_view content, LineNumber line_no) {
  std::string_view rest = content.substr(HEADER.size());
  Section s;
  if (rest.size() > 16 && rest[16] == ' ' && rest.find(' ') == 16 &&
      internal::all_hex(rest.substr(0, 16))) {
    s.id = PageId::parse(rest.substr(0, 16));
    rest.remove_prefix(17);
  }
  auto name = internal::read_json_string(internal::trim_white_space(rest));
  if (!name) {
    return std::unexpected("line " + std::to_string(line_no()) +
                           ": a page's name is not a quoted string (" + name.error() + ")");
  }
  s.name = std::move(*name);
  return s;
}

// A large output is written once, front to back, into fresh memory: most of its cost is the
// kernel handing out and clearing 4 KiB pages one fault at a time. Asking for huge pages on the
// reserved range (a hint the kernel may ignore) cuts those faults by a factor of 512.
void prefer_huge_pages(std::string& out) {
  constexpr uintptr_t HUGE = uintptr_t{2} << 20;
  if (out.capacity() < 4 * HUGE) return;
  const auto begin = reinterpret_cast<uintptr_t>(out.data());
  const uintptr_t first = (begin + HUGE - 1) & ~(HUGE - 1);
  const uintptr_t last = (begin + out.capacity()) & ~(HUGE - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

bool is_container(std::string_view text) {
  if (text.starts_with(BOM)) text.remove_prefix(BOM.size());
  if (text.empty()) return false;
  std::string_view line = text.substr(0, text.find('\n'));
  // Trailing white space (a "\r" included) goes; leading white space stays and fails the match.
  return line.starts_with("vyx:v1") && internal::trim_white_space(line.substr(6)).empty();
}

bool has_header_line(std::string_view body) { return find_header_line(body, 0) < body.size(); }

std::expected<Container, std::string> parse(std::string_view text, std::string_view page_name) {
  if (text.size() > 2 && text.starts_with(BOM)) text.remove_prefix(BOM.size());
  Container c;
  if (!is_container(text)) {
    c.sections.push_back({std::nullopt, std::string(page_name), std::string(text)});
    return c;
  }
  const char* base = text.data();
  const size_t size = text.size();
  auto line_end = [&](size_t from) {
    const void* nl = std::memchr(base + from, '\n', size - from);
    return nl ? static_cast<size_t>(static_cast<const char*>(nl) - base) + 1 : size;
  };
  // Every line that begins with "=== page " is a header (its content is at least nine bytes).
  // Before the first header each line is examined for "current "; after it, body text is passed
  // over by searching for the next header line. Line numbers are counted only for an error.
  size_t pos = line_end(0);
  while (pos < size && !text.substr(pos).starts_with(HEADER)) {
    const size_t end = line_end(pos);
    const std::string_view content = content_of(text.substr(pos, end - pos));
    if (content.starts_with(CURRENT)) {
      c.current = PageId::parse(internal::trim_white_space(content.substr(CURRENT.size())));
    }
    pos = end;
  }
  if (pos >= size) return std::unexpected(std::string("a design file with no pages"));
  while (pos < size) {
    const size_t end = line_end(pos);
    auto section = read_header(content_of(text.substr(pos, end - pos)), [&] {
      return static_cast<size_t>(std::count(base, base + pos, '\n')) + 1;
    });
    if (!section) return std::unexpected(section.error());
    const size_t next = find_header_line(text, end);
    section->body.assign(text.substr(end, next - end));
    c.sections.push_back(std::move(*section));
    pos = next;
  }
  return c;
}

std::expected<std::string, std::string> print(const Container& c, std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  const std::string_view stem =
      dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
  if (c.sections.size() == 1 && c.sections[0].name == stem) {
    const std::string& body = c.sections[0].body;
    // A body that would read as a container, or whose byte-order mark the reader would drop,
    // cannot stand bare: it is written inside a container instead.
    if (!is_container(body) && !(body.size() > 2 && body.starts_with(BOM))) return body;
  }
  size_t total = 16 + 26;
  for (const Section& s : c.sections) {
    if (has_header_line(s.body)) {
      return std::unexpected("page \"" + s.name + "\" has a line that begins with \"=== page \" " +
                             "and cannot be stored in a design file");
    }
    total += s.body.size() + s.name.size() + 32;
  }
  std::string out;
  out.reserve(total);
  prefer_huge_pages(out);
  out += "vyx:v1\n";
  if (c.current) {
    out += "current ";
    out += c.current->to_string();
    out += '\n';
  }
  for (const Section& s : c.sections) {
    out += HEADER;
    if (s.id) {
      out += s.id->to_string();
      out += ' ';
    }
    internal::append_json_string(out, s.name);
    out += '\n';
    out += s.body;
    if (s.body.empty() || s.body.back() != '\n') out += '\n';
  }
  return out;
}

}  // namespace pelm::editor::project::container
