/*
 * Builds, copies, edits and compares lists of words packed into one block, which a list either
 * owns or shares through a text pool. Edits funnel into `insert`, which first takes a private
 * block, then makes room, then shifts the tail. The head is handled as a copy, so a changed count
 * or size takes effect only once `set_head` writes it back.
 */
#include "doc/model/key_list.h"

#include <algorithm>

#include "doc/model/record.h"
#include "doc/model/text_pool.h"

namespace pelm::doc {

namespace {

// Sixteen bytes of words beside the 24-byte head fill the heap's 48-byte chunk.
constexpr size_t FIRST_ROOM = 16;

// Must agree with what `insert` writes: "abc" takes 1 + 3 = 4 bytes, and 300 characters take 1 + 8
// + 300 = 309 where size_t has eight bytes.
size_t encoded_size(std::string_view word) { return word.size() + (word.size() < 255 ? 1 : 1 + sizeof(size_t)); }

}  // namespace

KeyList::KeyList(std::initializer_list<std::string_view> words) {
  size_t bytes = 0;
  for (std::string_view w : words) bytes += encoded_size(w);
  if (bytes) grow_to(bytes);
  for (std::string_view w : words) push_back(w);
}

KeyList::KeyList(const std::vector<std::string>& words) {
  size_t bytes = 0;
  for (const std::string& w : words) bytes += encoded_size(w);
  if (bytes) grow_to(bytes);
  for (const std::string& w : words) push_back(w);
}

KeyList::KeyList(const KeyList& o) {
  if (o.pooled()) {
    OptText::retain_entry(o.entry());
    p_ = o.p_;
    return;
  }
  if (o.empty()) return;
  const Head h = o.head();
  p_ = new unsigned char[HEAD + h.used];
  // The copy's room is trimmed to the bytes in use, so its next insert grows the block.
  set_head({h.count, h.used, h.used});
  std::memcpy(words(), o.words(), h.used);
}

KeyList& KeyList::operator=(const KeyList& o) {
  if (this != &o) {
    KeyList copy(o);
    std::swap(p_, copy.p_);
  }
  return *this;
}

std::string_view KeyList::operator[](size_t i) const {
  iterator it = begin();
  while (i-- > 0) ++it;
  return *it;
}

void KeyList::share_in(TextPool& pool) {
  if (!p_ || pooled()) return;
  Head h = head();
  // A pool entry has no spare room; with `cap` equal to `used`, an insert after `unshare` is bound
  // to grow.
  h.cap = h.used;
  set_head(h);
  const char* at = pool.add_entry(std::string_view(reinterpret_cast<const char*>(p_), HEAD + h.used));
  // Without an entry the list keeps its own block, still readable.
  if (!at) return;
  delete[] p_;
  p_ = reinterpret_cast<unsigned char*>(reinterpret_cast<uintptr_t>(at) | SHARED);
}

void KeyList::unshare() {
  if (!pooled()) return;
  KeyList own;
  const Head h = head();
  own.p_ = new unsigned char[HEAD + h.used];
  own.set_head(h);
  std::memcpy(own.words(), words(), h.used);
  // After the swap `own` holds the tagged pointer, and its destructor releases this list's hold on
  // the pool entry.
  std::swap(p_, own.p_);
}

void KeyList::grow_to(size_t cap) {
  unshare();
  auto* q = new unsigned char[HEAD + cap];
  Head h = p_ ? head() : Head{0, 0, 0};
  if (p_) std::memcpy(q + HEAD, words(), h.used);
  delete[] p_;
  p_ = q;
  h.cap = cap;
  set_head(h);
}

void KeyList::reserve(size_t n) {
  unshare();
  // Four bytes a word, the length byte and three characters: 40 words ask for 160 bytes.
  const size_t want = n * 4;
  if (want > (p_ ? head().cap : 0)) grow_to(want);
}

KeyList::iterator KeyList::insert(iterator pos, std::string_view word) {
  // Kept as an offset because `unshare` and `grow_to` replace the block that `pos` points into.
  const size_t offset = p_ && pos.at() ? static_cast<size_t>(pos.at() - words()) : 0;
  unshare();
  const size_t n = encoded_size(word);
  Head h = p_ ? head() : Head{0, 0, 0};
  // With 16 of 16 bytes used, adding "s" (2 bytes) grows the room to max(18, 32, 16) = 32.
  if (h.used + n > h.cap) {
    // The first block takes the smallest heap chunk (room for a few short words); later ones
    // double.
    grow_to(std::max({h.used + n, h.cap * 2, FIRST_ROOM}));
    h = head();
  }
  unsigned char* at = words() + offset;
  std::memmove(at + n, at, h.used - offset);
  if (word.size() < LONG) {
    at[0] = static_cast<unsigned char>(word.size());
    std::memcpy(at + 1, word.data(), word.size());
  } else {
    at[0] = LONG;
    const size_t len = word.size();
    std::memcpy(at + 1, &len, sizeof len);
    std::memcpy(at + 1 + sizeof len, word.data(), word.size());
  }
  h.count += 1;
  h.used += n;
  set_head(h);
  return iterator(at);
}

void KeyList::clear() {
  if (pooled())
    OptText::release_entry(entry());
  else
    delete[] p_;
  p_ = nullptr;
}

bool operator==(const KeyList& a, const KeyList& b) {
  if (a.p_ == b.p_) return true;  // both empty, or the same pooled words
  if (a.size() != b.size()) return false;
  // One list may have a reserved block and the other none, so this must come before `head()` reads
  // through a null pointer.
  if (a.empty()) return true;
  const size_t used = a.head().used;
  return used == b.head().used && std::memcmp(a.words(), b.words(), used) == 0;
}

bool operator==(const KeyList& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  size_t i = 0;
  for (std::string_view w : a)
    if (w != b[i++]) return false;
  return true;
}

void describe(std::string& out, const KeyList& v) {
  out += "[";
  bool first = true;
  for (std::string_view w : v) {
    if (!first) out += ", ";
    first = false;
    describe(out, std::string(w));
  }
  out += "]";
}

}  // namespace pelm::doc
