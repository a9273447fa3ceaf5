// A font set: one of the two font libraries, the shaping context over it, and the decisions that
// turn a requested family, weight and italic switch into a concrete face. Every owner of text
// work builds its own set and uses it from one thread.
//
//   Fonts fonts = Fonts::bundled();                    // never waits
//   Resolved r = fonts.resolve("Inter", 700, true);     // face 2 (SemiBold), synthetic italic
//   auto [ascent, descent] = fonts.line_metrics(r);     // 0.96875, 0.2412109375
//   bool ok = fonts.covers(U'A');
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "text/fonts/library.h"
#include "text/shape/context.h"
#include "text/shape/fallback.h"

namespace pelm::text::fonts {

// The answer of `Fonts::resolve`.
struct Resolved {
  std::shared_ptr<const std::string> family;  // "Inter", or a system family's display name
  size_t face = 0;
  uint16_t weight = 400;
  bool italic = false;     // the chosen face itself is italic or oblique
  bool synthetic = false;  // italic asked for, face upright: slant the glyphs
  bool bundled = false;
  bool missing = false;  // the requested family is not in the library; fell back to Inter

  friend bool operator==(const Resolved& a, const Resolved& b) {
    return *a.family == *b.family && a.face == b.face && a.weight == b.weight &&
           a.italic == b.italic && a.synthetic == b.synthetic && a.bundled == b.bundled &&
           a.missing == b.missing;
  }
};

inline constexpr double DEFAULT_ASCENT = 0.96875;
inline constexpr double DEFAULT_DESCENT = 0.241;
inline constexpr size_t RESOLUTION_CACHE_LIMIT = 1024;

class Fonts {
 public:
  // The system set (starts the process's system index and waits for it) or the bundled set.
  static Fonts make(bool system);
  static Fonts bundled() { return make(false); }
  static Fonts system() { return make(true); }
  // A set over a given library (tests, benches): the system fallback lists for a system library,
  // the facility's default ones otherwise, unless `fallback` is given.
  static Fonts with_library(std::shared_ptr<const Library> lib,
                            std::optional<shape::Fallback> fallback = {});

  Fonts(Fonts&&) noexcept;
  Fonts& operator=(Fonts&&) noexcept;
  ~Fonts();

  // The face for a family, weight and italic switch. Never fails: unknown families give Inter
  // with `missing` set. Answers are cached per set (emptied when 1024 entries are reached).
  Resolved resolve(std::optional<std::string_view> family, uint16_t weight, bool italic);
  const Face* face(size_t index) const { return lib_->face(index); }
  // Some face of the library other than the last-resort family maps the character (cached per
  // character and library).
  bool covers(char32_t c) const;
  // System interface families that look like Inter ("Helvetica Neue", "Arial", "SF Pro", ...).
  static bool is_look_alike(std::string_view name);
  // The bundled face nearest in weight (ties to the lighter; 0 without bundled faces).
  size_t nearest_face(uint16_t weight) const;
  // (ascent, descent) of a resolved face as fractions of the size; the defaults when the face
  // cannot be had.
  std::pair<double, double> line_metrics(const Resolved& r) const;

  // Exclusive access to the shaping context while the lease lives. Taking it again while held is
  // a programming error and aborts.
  class Lease {
   public:
    Lease(Lease&& o) noexcept : ctx_(std::exchange(o.ctx_, nullptr)), taken_(o.taken_) {}
    Lease(const Lease&) = delete;
    ~Lease() {
      if (ctx_) *taken_ = false;
    }
    shape::ShapeContext& operator*() const { return *ctx_; }
    shape::ShapeContext* operator->() const { return ctx_; }

   private:
    friend class Fonts;
    Lease(shape::ShapeContext* ctx, bool* taken) : ctx_(ctx), taken_(taken) {}
    shape::ShapeContext* ctx_;
    bool* taken_;
  };
  Lease font_system();

  const Library& lib() const { return *lib_; }
  const std::shared_ptr<const Library>& lib_ptr() const { return lib_; }
  bool is_system() const { return system_; }
  uint64_t layouts() const { return layouts_; }
  // Counts one layout; true every 256th (when the low byte was 255 before the increment).
  bool count_layout() { return (layouts_++ & 0xFF) == 0xFF; }
  size_t resolution_cache_size() const { return cache_.size(); }

 private:
  Fonts() = default;
  size_t bundled_face_for(uint16_t weight) const;

  std::shared_ptr<const Library> lib_;
  std::unique_ptr<shape::ShapeContext> ctx_;
  std::unique_ptr<bool> ctx_taken_;
  uint64_t layouts_ = 0;
  std::unordered_map<std::string, Resolved> cache_;
  bool system_ = false;
};

// The nearest of the bundled weights 400, 500 and 600 (ties go to the lighter).
uint16_t nearest_bundled_weight(uint16_t weight);

}  // namespace pelm::text::fonts
