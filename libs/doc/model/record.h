// Structural equality and diagnostic text for the document model's plain records.
//
// A record lists its fields once, in declaration order:
//
//   struct Arc {
//     double start = 0;
//     double sweep = 0;
//     static constexpr std::string_view NAME = "Arc";
//     static constexpr std::array<std::string_view, 2> FIELDS{"start", "sweep"};
//     auto fields() const { return std::tie(start, sweep); }
//   };
//
// and then gets `==` (through `same`) and `debug_text` for free. Equality compares every field in
// declaration order; f64 values compare by bit pattern, so a NaN (a value known only by its
// token) equals itself and -0 differs from 0, exactly as the two print differently. IEEE `==`
// would report a change for every NaN-holding element, which means endless scene deltas and no-op
// undo entries.
//
// A tagged variant is a struct deriving from `Tagged<Cases...>` (one struct per case, nested in a
// `...Cases` base so that they read as `Dim::Fixed`):
//
//   Dim d = Dim::Fixed{100};
//   if (auto* f = d.get_if<Dim::Fixed>()) use(f->value);
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "doc/model/color.h"
#include "doc/model/id.h"

namespace pelm::doc {

template <class T>
concept Record = requires(const T& t) {
  T::NAME;
  T::FIELDS;
  t.fields();
};

template <class T>
concept TaggedVariant = requires(const T& t) {
  t.v.index();
  T::IS_TAGGED;
};

// An enumeration joins in by declaring `case_names(E)` returning its names in declaration order.
template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
  { case_names(e) } -> std::convertible_to<std::span<const std::string_view>>;
};

// ---- Tagged variants --------------------------------------------------------------------------

template <class T>
class Box;

// How a variant stores a case: in place, or, for a case that declares
// `static constexpr bool OUT_OF_LINE = true`, behind a `Box`. A variant is as large as its largest
// case, so one large and rarely used case (an image fill, a radial gradient, per-side widths)
// would make every value as large; held out of line it costs eight bytes and one allocation
// where it is used. Reads see the case itself either way (`get_if`, `is`, `visit`); equality,
// diagnostic text and the wire format look through the box, so they are the same as in place.
template <class C>
struct StoredCase {
  using type = C;
};
template <class C>
  requires(C::OUT_OF_LINE)
struct StoredCase<C> {
  using type = Box<C>;
};
template <class C>
using Stored = typename StoredCase<C>::type;
template <class S>
inline constexpr bool IS_BOX = false;
template <class T>
inline constexpr bool IS_BOX<Box<T>> = true;

template <class... Cases>
struct Tagged {
  static constexpr bool IS_TAGGED = true;
  std::variant<Stored<Cases>...> v;

  Tagged() = default;
  template <class C>
    requires(std::is_same_v<std::remove_cvref_t<C>, Cases> || ...)
  Tagged(C&& c) : v(std::in_place_type<Stored<std::remove_cvref_t<C>>>, std::forward<C>(c)) {}

  size_t index() const { return v.index(); }
  template <class C>
  bool is() const {
    return std::holds_alternative<Stored<C>>(v);
  }
  template <class C>
  const C* get_if() const {
    if constexpr (std::is_same_v<Stored<C>, C>) {
      return std::get_if<C>(&v);
    } else {
      const auto* b = std::get_if<Stored<C>>(&v);
      return b ? &**b : nullptr;
    }
  }
  template <class C>
  C* get_if() {
    return const_cast<C*>(std::as_const(*this).template get_if<C>());
  }
  // Calls `f` with the case held (never with its box).
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit([&](const auto& s) -> decltype(auto) { return f(unboxed(s)); }, v);
  }

 private:
  template <class S>
  static const auto& unboxed(const S& s) {
    if constexpr (IS_BOX<S>) {
      return *s;
    } else {
      return s;
    }
  }
};

// A case without payload.
template <size_t N>
struct CaseName {
  char text[N];
  constexpr CaseName(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

template <CaseName N>
struct Unit {
  static constexpr std::string_view NAME{N.text, sizeof(N.text) - 1};
  static constexpr std::array<std::string_view, 0> FIELDS{};
  auto fields() const { return std::tie(); }
};

// ---- Deep-copying value wrappers --------------------------------------------------------------

// A heap-held value that is never empty: keeps large payloads out of the records that hold them.
// Copies are deep; comparison is by value.
template <class T>
class Box {
 public:
  Box() : p_(std::make_unique<T>()) {}
  Box(T v) : p_(std::make_unique<T>(std::move(v))) {}
  Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
  Box(Box&& o) noexcept : p_(std::move(o.p_)) {}
  Box& operator=(const Box& o) {
    if (this != &o) *p_ = *o.p_;
    return *this;
  }
  Box& operator=(Box&& o) noexcept {
    p_.swap(o.p_);
    return *this;
  }
  ~Box() = default;

  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

 private:
  std::unique_ptr<T> p_;  // null only in a moved-from Box
};

// An optional value held on the heap: the optional-like face of `Box`.
template <class T>
class OptBox {
 public:
  OptBox() = default;
  OptBox(std::nullopt_t) {}
  OptBox(T v) : p_(std::make_unique<T>(std::move(v))) {}
  OptBox(const OptBox& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  OptBox(OptBox&&) noexcept = default;
  OptBox& operator=(const OptBox& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  OptBox& operator=(OptBox&&) noexcept = default;
  OptBox& operator=(std::nullopt_t) {
    p_.reset();
    return *this;
  }
  ~OptBox() = default;

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  const T& value() const { return *p_; }
  T& value() { return *p_; }
  T value_or(T other) const { return p_ ? *p_ : std::move(other); }
  template <class... A>
  T& emplace(A&&... a) {
    p_ = std::make_unique<T>(std::forward<A>(a)...);
    return *p_;
  }
  void reset() { p_.reset(); }

  // Present and equal to `v`, as for std::optional.
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, OptBox> && !std::is_same_v<U, std::nullopt_t> &&
             requires(const T& t, const U& u) { t == u; })
  friend bool operator==(const OptBox& o, const U& v) {
    return o.has_value() && *o == v;
  }
  friend bool operator==(const OptBox& o, std::nullopt_t) { return !o.has_value(); }

 private:
  std::unique_ptr<T> p_;
};

class TextPool;

// An optional text behind one pointer: eight bytes in place. Reads as a `std::string_view`. It
// stands in for `std::optional<std::string>` where a record holds many optional texts that are
// mostly absent or written once and only read (an element's retained row text): converts from
// one, and reads, compares and prints the same way.
//
// The characters sit in one of two kinds of block, both immutable once made:
// - its own heap block: a four-byte length, then the characters (a text of 4 GiB or more: the
//   length LONG, then an eight-byte length). One allocation where `OptBox<std::string>` needs two.
//   A copy makes its own block.
// - an entry in a shared block that a `TextPool` filled with many texts (the rows of one page as
//   the reader stores them): a four-byte offset back to the block's start, then the four-byte
//   length and the characters. The block starts with a reference count; a copy adds one to it
//   instead of allocating, and the last text to go frees the block, so releasing a page frees its
//   row texts a block of many at a time. The pointer to such an entry has its low bit set.
// Both kinds read, compare and print alike; equality is by the characters.
class OptText {
 public:
  OptText() = default;
  OptText(std::nullopt_t) {}
  OptText(std::string_view text) { assign(text); }
  OptText(const std::string& text) { assign(text); }
  OptText(const char* text) { assign(text); }
  OptText(const std::optional<std::string>& text) {
    if (text) assign(*text);
  }
  OptText(const OptText& o) { copy_from(o); }
  OptText(OptText&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  OptText& operator=(const OptText& o) {
    if (this != &o) {
      OptText copy(o);
      std::swap(p_, copy.p_);
    }
    return *this;
  }
  OptText& operator=(OptText&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  OptText& operator=(std::nullopt_t) {
    reset();
    return *this;
  }
  ~OptText() { reset(); }

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  std::string_view operator*() const {
    const char* p = base();
    uint32_t n = 0;
    std::memcpy(&n, p, sizeof n);
    if (n != LONG) [[likely]]
      return {p + sizeof n, n};
    size_t long_n = 0;
    std::memcpy(&long_n, p + sizeof n, sizeof long_n);
    return {p + sizeof n + sizeof long_n, long_n};
  }
  // `text->size()` and the like, as on an optional string.
  struct Arrow {
    std::string_view text;
    const std::string_view* operator->() const { return &text; }
  };
  Arrow operator->() const { return {**this}; }
  std::string_view value() const { return **this; }
  std::string value_or(std::string_view other) const { return std::string(p_ ? **this : other); }
  // The text as an owned optional string, for code that keeps or edits it.
  std::optional<std::string> opt() const {
    return p_ ? std::optional<std::string>(std::in_place, **this) : std::nullopt;
  }
  operator std::optional<std::string>() const { return opt(); }
  // Where the length and characters start, null when absent (for prefetching).
  const void* block() const { return base(); }
  // Whether the characters sit in a block shared with other texts (see TextPool).
  bool pooled() const { return (reinterpret_cast<uintptr_t>(p_) & SHARED) != 0; }

  // One more, or one fewer, reference to the block behind an entry of a shared block, given by
  // where its length starts (for other immutable blocks kept in a pool, such as a key list's).
  static void retain_entry(const char* entry) { head_of(entry)->refs.fetch_add(1, std::memory_order_relaxed); }
  static void release_entry(const char* entry) { release_head(head_of(entry)); }
  void reset() {
    if (pooled())
      release_shared(base());
    else
      delete[] p_;
    p_ = nullptr;
  }

  friend bool operator==(const OptText& a, const OptText& b) {
    if (a.p_ == b.p_) return true;  // both absent, or the same immutable characters
    if (a.has_value() != b.has_value()) return false;
    return *a == *b;
  }
  friend bool operator==(const OptText& a, std::string_view b) { return a && *a == b; }
  friend bool operator==(const OptText& a, const std::string& b) { return a && *a == b; }
  friend bool operator==(const OptText& a, const char* b) { return a && *a == std::string_view(b); }
  friend bool operator==(const OptText& a, std::nullopt_t) { return !a; }
  // Not a template, so that it is preferred to the standard library's optional comparisons.
  friend bool operator==(const OptText& a, const std::optional<std::string>& b) {
    return b ? a == std::string_view(*b) : !a;
  }

 private:
  friend class TextPool;

  // A text of 4 GiB or more keeps all its characters: its four-byte length is LONG and an
  // eight-byte length follows. Only texts in their own block are that long.
  static constexpr uint32_t LONG = 0xFFFFFFFF;
  // The low bit of `p_`: the characters are an entry of a shared block. Both kinds of block
  // start their length at an even address, so the bit is free.
  static constexpr uintptr_t SHARED = 1;

  // The start of a shared block: the number of texts that point into it (and the pool filling
  // it, while it does).
  struct SharedHead {
    std::atomic<size_t> refs;
  };
  static SharedHead* head_of(const char* entry) {
    uint32_t back = 0;
    std::memcpy(&back, entry - sizeof back, sizeof back);
    return std::launder(reinterpret_cast<SharedHead*>(const_cast<char*>(entry) - back));
  }
  static void release_shared(const char* entry) { release_head(head_of(entry)); }
  static void release_head(SharedHead* h) {
    if (h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      h->~SharedHead();
      ::operator delete(static_cast<void*>(h));
    }
  }
  // A text on an entry whose reference the caller hands over.
  static OptText shared(const char* entry) {
    OptText t;
    t.p_ = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(entry) | SHARED);
    return t;
  }

  const char* base() const { return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p_) & ~SHARED); }
  void copy_from(const OptText& o) {
    if (o.pooled()) {
      head_of(o.base())->refs.fetch_add(1, std::memory_order_relaxed);
      p_ = o.p_;
    } else if (o.p_) {
      assign(*o);
    }
  }
  void assign(std::string_view text) {
    const bool is_long = text.size() >= LONG;
    const auto n = is_long ? LONG : static_cast<uint32_t>(text.size());
    const size_t header = sizeof n + (is_long ? sizeof(size_t) : 0);
    char* p = new char[header + text.size()];
    std::memcpy(p, &n, sizeof n);
    if (is_long) {
      const size_t long_n = text.size();
      std::memcpy(p + sizeof n, &long_n, sizeof long_n);
    }
    if (!text.empty()) std::memcpy(p + header, text.data(), text.size());
    reset();
    p_ = p;
  }
  // Null when absent; else the length (see LONG) and the characters, the low bit set when they
  // are an entry of a shared block.
  char* p_ = nullptr;
};

// An optional short text in sixteen bytes: up to fourteen characters sit in place, a longer text
// in one heap block (its length, then its characters). For names that are nearly always short
// (design token names such as "spacing.md"), so that copying one allocates nothing. Reads, compares
// and converts like `OptText`.
class OptShortText {
 public:
  OptShortText() = default;
  OptShortText(std::nullopt_t) {}
  OptShortText(std::string_view text) { assign(text); }
  OptShortText(const std::string& text) { assign(text); }
  OptShortText(const char* text) { assign(text); }
  OptShortText(const std::optional<std::string>& text) {
    if (text) assign(*text);
  }
  OptShortText(const OptShortText& o) { copy_from(o); }
  OptShortText(OptShortText&& o) noexcept {
    std::memcpy(b_, o.b_, sizeof b_);
    o.b_[TAG] = ABSENT;
  }
  OptShortText& operator=(const OptShortText& o) {
    if (this != &o) {
      reset();
      copy_from(o);
    }
    return *this;
  }
  OptShortText& operator=(OptShortText&& o) noexcept {
    if (this != &o) {
      reset();
      std::memcpy(b_, o.b_, sizeof b_);
      o.b_[TAG] = ABSENT;
    }
    return *this;
  }
  OptShortText& operator=(std::nullopt_t) {
    reset();
    return *this;
  }
  ~OptShortText() { reset(); }

  bool has_value() const { return b_[TAG] != ABSENT; }
  explicit operator bool() const { return has_value(); }
  std::string_view operator*() const {
    if (b_[TAG] != HEAP) return {reinterpret_cast<const char*>(b_), b_[TAG]};
    const char* p = heap();
    size_t n = 0;
    std::memcpy(&n, p, sizeof n);
    return {p + sizeof n, n};
  }
  OptText::Arrow operator->() const { return {**this}; }
  std::string_view value() const { return **this; }
  std::string value_or(std::string_view other) const { return std::string(has_value() ? **this : other); }
  std::optional<std::string> opt() const {
    return has_value() ? std::optional<std::string>(std::in_place, **this) : std::nullopt;
  }
  operator std::optional<std::string>() const { return opt(); }
  void reset() {
    if (b_[TAG] == HEAP) delete[] heap();
    b_[TAG] = ABSENT;
  }

  friend bool operator==(const OptShortText& a, const OptShortText& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
  }
  friend bool operator==(const OptShortText& a, std::string_view b) { return a && *a == b; }
  friend bool operator==(const OptShortText& a, const std::string& b) { return a && *a == b; }
  friend bool operator==(const OptShortText& a, const char* b) { return a && *a == std::string_view(b); }
  friend bool operator==(const OptShortText& a, std::nullopt_t) { return !a; }
  // Not a template, so that it is preferred to the standard library's optional comparisons.
  friend bool operator==(const OptShortText& a, const std::optional<std::string>& b) {
    return b ? a == std::string_view(*b) : !a;
  }

 private:
  static constexpr size_t TAG = 15;           // the last byte: the length in place, or one of:
  static constexpr unsigned char HEAP = 0xFE;   // the first eight bytes point at a heap block
  static constexpr unsigned char ABSENT = 0xFF;

  char* heap() const {
    char* p = nullptr;
    std::memcpy(&p, b_, sizeof p);
    return p;
  }
  void assign(std::string_view text) {
    if (text.size() < TAG) {
      if (!text.empty()) std::memcpy(b_, text.data(), text.size());
      b_[TAG] = static_cast<unsigned char>(text.size());
      return;
    }
    char* p = new char[sizeof(size_t) + text.size()];
    const size_t n = text.size();
    std::memcpy(p, &n, sizeof n);
    std::memcpy(p + sizeof n, text.data(), n);
    std::memcpy(b_, &p, sizeof p);
    b_[TAG] = HEAP;
  }
  void copy_from(const OptShortText& o) {
    if (o.b_[TAG] == HEAP)
      assign(*o);
    else
      std::memcpy(b_, o.b_, sizeof b_);
  }

  alignas(8) unsigned char b_[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ABSENT};
};

// An optional f64 in eight bytes, where `std::optional<double>` takes sixteen: absence is one
// signalling-NaN bit pattern that no arithmetic produces (a value with exactly that pattern is
// stored as the quiet NaN). A variant case that holds one (a hug or fill size's number) then fits
// beside an eight-byte case, and the variant is sixteen bytes instead of twenty-four. Reads,
// assigns and compares like `std::optional<double>` (equality by bit pattern, as everywhere in the
// model) and converts to and from one.
class OptF64 {
 public:
  OptF64() = default;
  OptF64(std::nullopt_t) {}
  OptF64(double v) : bits_(std::bit_cast<uint64_t>(v)) {
    if (bits_ == ABSENT) bits_ = std::bit_cast<uint64_t>(std::numeric_limits<double>::quiet_NaN());
  }
  OptF64(const std::optional<double>& v) {
    if (v) *this = OptF64(*v);
  }

  bool has_value() const { return bits_ != ABSENT; }
  explicit operator bool() const { return has_value(); }
  double operator*() const { return std::bit_cast<double>(bits_); }
  double value() const { return **this; }
  double value_or(double other) const { return has_value() ? **this : other; }
  std::optional<double> opt() const { return has_value() ? std::optional<double>(**this) : std::nullopt; }
  operator std::optional<double>() const { return opt(); }
  void reset() { bits_ = ABSENT; }
  double emplace(double v) {
    *this = OptF64(v);
    return **this;
  }

  friend bool operator==(const OptF64& a, const OptF64& b) { return a.bits_ == b.bits_; }
  friend bool operator==(const OptF64& a, std::nullopt_t) { return !a.has_value(); }
  friend bool operator==(const OptF64& a, double b) { return a.has_value() && *a == b; }

 private:
  static constexpr uint64_t ABSENT = 0x7FF4'0000'0000'0A55ull;
  uint64_t bits_ = ABSENT;
};
static_assert(sizeof(OptF64) == 8);

// A value held on the heap only once it differs from the default: reading an empty one gives the
// default value without allocating. Write through `mut()`.
template <class T>
class Lazy {
 public:
  Lazy() = default;
  Lazy(T v) : p_(std::make_unique<T>(std::move(v))) {}
  Lazy(const Lazy& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Lazy(Lazy&&) noexcept = default;
  Lazy& operator=(const Lazy& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Lazy& operator=(Lazy&&) noexcept = default;
  ~Lazy() = default;

  const T& operator*() const { return p_ ? *p_ : default_value(); }
  const T* operator->() const { return &**this; }
  // Whether a value was ever written (an empty Lazy reads as the default without storage).
  bool stored() const { return p_ != nullptr; }
  T& mut() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }

 private:
  static const T& default_value() {
    static const T empty{};
    return empty;
  }
  std::unique_ptr<T> p_;
};

// A list in one heap block that holds its length, its capacity and then its items: eight bytes in
// place (a vector takes twenty-four), nothing on the heap while empty, and one block, not two,
// once it holds anything. For the lists of an element (fills, strokes, effects, spans, comments
// ...), most of which hold nothing or one item. Reads and edits like a vector with pointer
// iterators; a copy holds exactly as many items as its source, so copying a page allocates no
// spare room.
template <class T>
class List {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  List() = default;
  List(std::initializer_list<T> items) { append_copies(items.begin(), items.size()); }
  List(const std::vector<T>& items) { append_copies(items.data(), items.size()); }
  List(std::vector<T>&& items) {
    reserve(items.size());
    for (T& v : items) emplace_back(std::move(v));
  }
  List(std::span<const T> items) { append_copies(items.data(), items.size()); }
  template <class It>
    requires(!std::is_integral_v<It>)
  List(It first, It last) {
    for (; first != last; ++first) emplace_back(*first);
  }
  List(const List& o) { append_copies(o.begin(), o.size()); }
  List(List&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  List& operator=(const List& o) {
    if (this != &o) {
      List copy(o);
      swap(copy);
    }
    return *this;
  }
  List& operator=(List&& o) noexcept {
    List taken(std::move(o));
    swap(taken);
    return *this;
  }
  ~List() { release(); }

  size_t size() const { return p_ ? head()->size : 0; }
  size_t capacity() const { return p_ ? head()->cap : 0; }
  bool empty() const { return size() == 0; }
  T* data() { return p_ ? items_of(p_) : nullptr; }
  const T* data() const { return p_ ? items_of(p_) : nullptr; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T& at(size_t i) {
    if (i >= size()) throw std::out_of_range("List::at");
    return data()[i];
  }
  const T& at(size_t i) const { return const_cast<List&>(*this).at(i); }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size() - 1]; }
  const T& back() const { return data()[size() - 1]; }

  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  template <class... A>
  T& emplace_back(A&&... a) {
    if (size() == capacity()) {
      // `a` may refer to an item of this list: build the new item before moving the old ones.
      T v(std::forward<A>(a)...);
      grow(size() + 1);
      T* at = ::new (static_cast<void*>(end())) T(std::move(v));
      ++head()->size;
      return *at;
    }
    T* at = ::new (static_cast<void*>(end())) T(std::forward<A>(a)...);
    ++head()->size;
    return *at;
  }
  T* insert(const T* pos, T v) {
    const size_t at = static_cast<size_t>(pos - begin());
    emplace_back(std::move(v));
    std::rotate(begin() + at, end() - 1, end());
    return begin() + at;
  }
  template <class It>
  T* insert(const T* pos, It first, It last) {
    const size_t at = static_cast<size_t>(pos - begin());
    const size_t before = size();
    for (; first != last; ++first) emplace_back(*first);
    std::rotate(begin() + at, begin() + before, end());
    return begin() + at;
  }
  T* erase(const T* pos) { return erase(pos, pos + 1); }
  T* erase(const T* first, const T* last) {
    T* from = begin() + (first - begin());
    const size_t n = static_cast<size_t>(last - first);
    if (n == 0) return from;
    std::move(from + n, end(), from);
    for (size_t i = 0; i < n; ++i) pop_back();
    return from;
  }
  void pop_back() {
    std::destroy_at(&back());
    --head()->size;
  }
  // Empties the list and gives back its block.
  void clear() { release(); }
  void reserve(size_t n) {
    if (n > capacity()) grow(n);
  }
  void resize(size_t n) {
    reserve(n);
    while (size() > n) pop_back();
    while (size() < n) emplace_back();
  }
  void swap(List& o) noexcept { std::swap(p_, o.p_); }

  std::span<const T> items() const { return {begin(), size()}; }
  std::span<T> items() { return {begin(), size()}; }
  operator std::span<const T>() const { return items(); }
  // A vector holding copies of the items, for code that keeps or builds one.
  std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

 private:
  struct Head {
    uint32_t size;
    uint32_t cap;
  };
  static_assert(alignof(T) <= alignof(std::max_align_t), "items must fit the block's alignment");
  static constexpr size_t OFFSET = (sizeof(Head) + alignof(T) - 1) / alignof(T) * alignof(T);

  static T* items_of(std::byte* p) { return std::launder(reinterpret_cast<T*>(p + OFFSET)); }
  Head* head() const { return std::launder(reinterpret_cast<Head*>(p_)); }

  static std::byte* make_block(size_t cap) {
    auto* p = static_cast<std::byte*>(::operator new(OFFSET + cap * sizeof(T)));
    ::new (static_cast<void*>(p)) Head{0, static_cast<uint32_t>(cap)};
    return p;
  }
  // Moves the items into a block with room for `n` (more than its capacity; the first growth
  // gives exactly `n`, later ones at least double).
  void grow(size_t n) {
    const size_t cap = std::max(n, capacity() * 2);
    std::byte* q = make_block(cap);
    const size_t count = size();
    T* dst = items_of(q);
    for (size_t i = 0; i < count; ++i) ::new (static_cast<void*>(dst + i)) T(std::move(data()[i]));
    std::launder(reinterpret_cast<Head*>(q))->size = static_cast<uint32_t>(count);
    release();
    p_ = q;
  }
  void append_copies(const T* items, size_t n) {
    if (n == 0) return;
    reserve(size() + n);
    for (size_t i = 0; i < n; ++i) emplace_back(items[i]);
  }
  void release() {
    if (!p_) return;
    std::destroy(begin(), end());
    ::operator delete(p_);
    p_ = nullptr;
  }

  std::byte* p_ = nullptr;  // the block: the length and capacity, then the items; null when empty
};

// Removes the items for which `pred` holds, keeping the others in order.
template <class T, class P>
size_t erase_if(List<T>& list, P pred) {
  T* kept = std::remove_if(list.begin(), list.end(), pred);
  const size_t n = static_cast<size_t>(list.end() - kept);
  list.erase(kept, list.end());
  return n;
}

// ---- Equality ---------------------------------------------------------------------------------

inline bool same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
inline bool same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b);
template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b);
template <class T, size_t N>
bool same(const std::array<T, N>& a, const std::array<T, N>& b);
template <class A, class B>
bool same(const std::pair<A, B>& a, const std::pair<A, B>& b);
template <class... T>
bool same(const std::tuple<T...>& a, const std::tuple<T...>& b);
template <class... T>
bool same(const std::variant<T...>& a, const std::variant<T...>& b);
template <class T>
bool same(const List<T>& a, const List<T>& b);
template <class T>
bool same(const Box<T>& a, const Box<T>& b);
template <class T>
bool same(const OptBox<T>& a, const OptBox<T>& b);
template <class T>
bool same(const Lazy<T>& a, const Lazy<T>& b);
inline bool same(const OptText& a, const OptText& b) { return a == b; }
inline bool same(const OptShortText& a, const OptShortText& b) { return a == b; }
inline bool same(const OptF64& a, const OptF64& b) { return a == b; }
template <Record T>
bool same(const T& a, const T& b);
template <TaggedVariant T>
bool same(const T& a, const T& b);
template <class T>
  requires(!Record<T> && !TaggedVariant<T> && !std::is_floating_point_v<T>)
bool same(const T& a, const T& b) {
  return a == b;
}

template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same(*a, *b);
}
template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}
template <class T, size_t N>
bool same(const std::array<T, N>& a, const std::array<T, N>& b) {
  for (size_t i = 0; i < N; ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}
template <class A, class B>
bool same(const std::pair<A, B>& a, const std::pair<A, B>& b) {
  return same(a.first, b.first) && same(a.second, b.second);
}
template <class... T>
bool same(const std::tuple<T...>& a, const std::tuple<T...>& b) {
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return (same(std::get<I>(a), std::get<I>(b)) && ...);
  }(std::index_sequence_for<T...>{});
}
template <class... T>
bool same(const std::variant<T...>& a, const std::variant<T...>& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        return same(x, std::get<X>(b));
      },
      a);
}
template <class T>
bool same(const List<T>& a, const List<T>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}
template <class T>
bool same(const Box<T>& a, const Box<T>& b) {
  return same(*a, *b);
}
template <class T>
bool same(const OptBox<T>& a, const OptBox<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || same(*a, *b);
}
template <class T>
bool same(const Lazy<T>& a, const Lazy<T>& b) {
  if (!a.stored() && !b.stored()) return true;
  return same(*a, *b);
}
template <Record T>
bool same(const T& a, const T& b) {
  return same(a.fields(), b.fields());
}
template <TaggedVariant T>
bool same(const T& a, const T& b) {
  return same(a.v, b.v);
}

template <class T>
  requires Record<T> || TaggedVariant<T>
bool operator==(const T& a, const T& b) {
  return same(a, b);
}
template <class T>
bool operator==(const Box<T>& a, const Box<T>& b) {
  return same(a, b);
}
template <class T>
bool operator==(const List<T>& a, const List<T>& b) {
  return same(a, b);
}
template <class T>
bool operator==(const OptBox<T>& a, const OptBox<T>& b) {
  return same(a, b);
}
template <class T>
bool operator==(const Lazy<T>& a, const Lazy<T>& b) {
  return same(a, b);
}

// ---- Diagnostic text --------------------------------------------------------------------------

// The shortest decimal that reads back to the same number, for diagnostics.
std::string debug_number(double v);

inline void describe(std::string& out, double v) { out += debug_number(v); }
inline void describe(std::string& out, float v) { out += debug_number(v); }
inline void describe(std::string& out, bool v) { out += v ? "true" : "false"; }
void describe(std::string& out, const std::string& v);
inline void describe(std::string& out, Color c) { out += c.to_hex(); }
inline void describe(std::string& out, Id id) { out += id.debug_string(); }
template <class T>
  requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
void describe(std::string& out, T v) {
  out += std::to_string(v);
}
template <NamedEnum E>
void describe(std::string& out, E e) {
  auto names = case_names(e);
  auto i = static_cast<size_t>(e);
  out += i < names.size() ? std::string(names[i]) : std::to_string(i);
}
template <class T>
void describe(std::string& out, const std::optional<T>& v);
template <class T>
void describe(std::string& out, const std::vector<T>& v);
template <class T, size_t N>
void describe(std::string& out, const std::array<T, N>& v);
template <class A, class B>
void describe(std::string& out, const std::pair<A, B>& v);
template <class... T>
void describe(std::string& out, const std::tuple<T...>& v);
template <class... T>
void describe(std::string& out, const std::variant<T...>& v);
template <class T>
void describe(std::string& out, const List<T>& v);
template <class T>
void describe(std::string& out, const Box<T>& v);
template <class T>
void describe(std::string& out, const OptBox<T>& v);
template <class T>
void describe(std::string& out, const Lazy<T>& v);
void describe(std::string& out, const OptText& v);
void describe(std::string& out, const OptShortText& v);
inline void describe(std::string& out, const OptF64& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  out += debug_number(*v);
  out += ")";
}
template <Record T>
void describe(std::string& out, const T& v);
template <TaggedVariant T>
void describe(std::string& out, const T& v);

template <class T>
void describe(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  describe(out, *v);
  out += ")";
}
template <class T>
void describe(std::string& out, const std::vector<T>& v) {
  out += "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    describe(out, v[i]);
  }
  out += "]";
}
template <class T, size_t N>
void describe(std::string& out, const std::array<T, N>& v) {
  out += "[";
  for (size_t i = 0; i < N; ++i) {
    if (i) out += ", ";
    describe(out, v[i]);
  }
  out += "]";
}
template <class A, class B>
void describe(std::string& out, const std::pair<A, B>& v) {
  out += "(";
  describe(out, v.first);
  out += ", ";
  describe(out, v.second);
  out += ")";
}
template <class... T>
void describe(std::string& out, const std::tuple<T...>& v) {
  out += "(";
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((out += (I ? ", " : ""), describe(out, std::get<I>(v))), ...);
  }(std::index_sequence_for<T...>{});
  out += ")";
}
template <class... T>
void describe(std::string& out, const std::variant<T...>& v) {
  std::visit([&](const auto& x) { describe(out, x); }, v);
}
template <class T>
void describe(std::string& out, const List<T>& v) {
  out += "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    describe(out, v[i]);
  }
  out += "]";
}
template <class T>
void describe(std::string& out, const Box<T>& v) {
  describe(out, *v);
}
template <class T>
void describe(std::string& out, const OptBox<T>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  describe(out, *v);
  out += ")";
}
template <class T>
void describe(std::string& out, const Lazy<T>& v) {
  describe(out, *v);
}
// "Name", "Name(a, b)" for positional payloads (empty field names), "Name { f: a, g: b }".
template <Record T>
void describe(std::string& out, const T& v) {
  out += T::NAME;
  auto f = v.fields();
  constexpr size_t N = std::tuple_size_v<decltype(f)>;
  static_assert(N == T::FIELDS.size(), "FIELDS and fields() must list the same fields");
  if constexpr (N > 0) {
    const bool positional = T::FIELDS[0].empty();
    out += positional ? "(" : " { ";
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((out += (I ? ", " : ""), (positional ? void() : void(out += std::string(T::FIELDS[I]) + ": ")),
        describe(out, std::get<I>(f))),
       ...);
    }(std::make_index_sequence<N>{});
    out += positional ? ")" : " }";
  }
}
template <TaggedVariant T>
void describe(std::string& out, const T& v) {
  describe(out, v.v);
}

template <class T>
std::string debug_text(const T& v) {
  std::string s;
  describe(s, v);
  return s;
}

template <class T>
  requires Record<T> || TaggedVariant<T>
std::ostream& operator<<(std::ostream& os, const T& v) {
  return os << debug_text(v);
}

}  // namespace pelm::doc
