// PageId: the identity of a page across saves, undo records, agent references and recovery. An
// unsigned 64-bit number written as exactly 16 lower-case hexadecimal digits; readers accept
// upper-case digits too. Every id made here has its lowest bit set; ids read from files are taken
// as stored.
//
//   PageId a = PageId::of_file("Pages/Home.bl");          // from the page's file
//   PageId b = random_page_id();                          // a fresh one
//   std::optional<PageId> c = PageId::parse("0123456789ABCDEF");
//   a.to_string();                                        // 16 lower-case digits
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace pelm::editor::project {

struct PageId {
  uint64_t value = 0;

  // Exactly 16 hexadecimal digits, either case.
  static std::optional<PageId> parse(std::string_view text);

  // The id made from a file text: the first 8 bytes of the SHA-256 digest of the text's bytes,
  // read big-endian, with the lowest bit set. The text is the page's file relative to the
  // project folder, or the design file's own name for the first page of a design file.
  static PageId of_file(std::string_view file);

  std::string to_string() const;

  friend constexpr auto operator<=>(PageId, PageId) = default;
};

struct PageIdHash {
  size_t operator()(PageId id) const noexcept;
};

using PageIdSet = std::unordered_set<PageId, PageIdHash>;

// A random page id. A process-wide counter, stepped atomically at each use, goes through the
// SplitMix64 step; the result is mixed with the wall clock in nanoseconds and the process id
// (shifted left by 32 bits), stepped again, and the lowest bit is set.
PageId random_page_id();

// A save token: made like a random page id but without setting the lowest bit.
uint64_t random_token();

// The id of a canvas file of a project folder against the ids already given: `of_file` of the
// file when free; else of the file followed by "#2" ... "#63", the first free; else random ids
// until a free one. The result is not added to `given`.
PageId id_for_file(std::string_view file, const PageIdSet& given);

// Whether `id` was made for `file` by `id_for_file` without falling back to a random id.
bool made_for_file(PageId id, std::string_view file);

}  // namespace pelm::editor::project
