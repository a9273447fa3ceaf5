/*
 * Turns a requested family, weight and italic switch into a face number of one library, and owns
 * the shaping context built over that library. `resolve` trims the name, looks in its cache, and
 * otherwise starts from an Inter answer that a matching system family overwrites. `line_metrics`
 * takes such an answer, while `covers` asks the library directly and leaves its results there. The
 * context is lent out through `font_system` to one holder at a time.
 */
#include "text/fonts/fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "text/edit/segment.h"
#include "text/edit/utf8.h"
#include "text/fonts/font_library.h"
#include "text/internal/strings.h"

namespace pelm::text::fonts {
namespace {

using internal::ascii_lower;
using internal::trim_white_space;

int distance(int a, int b) {
  return a > b ? a - b : b - a;
}

}  // namespace

uint16_t nearest_bundled_weight(uint16_t weight) {
  int w = weight;
  // The strict comparisons send ties to the lighter weight: 450 is 50 away from both 400 and 500
  // and gives 400, 451 gives 500, and 550 gives 500.
  int c = distance(500, w) < distance(400, w) ? 500 : 400;
  return static_cast<uint16_t>(distance(600, w) < distance(c, w) ? 600 : c);
}

Fonts::Fonts(Fonts&&) noexcept = default;
Fonts& Fonts::operator=(Fonts&&) noexcept = default;
Fonts::~Fonts() = default;

Fonts Fonts::make(bool system) {
  return with_library(system ? system_index().wait() : bundled_library());
}

Fonts Fonts::with_library(std::shared_ptr<const Library> lib,
                          std::optional<shape::Fallback> fallback) {
  Fonts f;
  f.system_ = lib->is_system();
  shape::Fallback fb =
      fallback ? std::move(*fallback)
               : (f.system_ ? shape::Fallback::system() : shape::Fallback::facility_default());
  // The context gets its own copy of the library pointer, so this has to come before `lib` is
  // moved from below.
  f.ctx_ = std::make_unique<shape::ShapeContext>(lib, std::move(fb), "en-US");
  // The flag lives on the heap because a lease keeps its address, which must stay the same when
  // the `Fonts` object is moved.
  f.ctx_taken_ = std::make_unique<bool>(false);
  f.lib_ = std::move(lib);
  return f;
}

Fonts::Lease Fonts::font_system() {
  if (*ctx_taken_) {
    std::fputs(
        "pelm: the shaping context of a font set was taken twice (a layout inside a layout)\n",
        stderr);
    std::abort();
  }
  *ctx_taken_ = true;
  return Lease(ctx_.get(), ctx_taken_.get());
}

size_t Fonts::bundled_face_for(uint16_t weight) const {
  for (size_t i = 0; i < lib_->bundled_count(); ++i) {
    if (lib_->entries()[i].weight == weight) return i;
  }
  // No bundled face of that weight: face 0 stands in, so with an empty bundled set the number may
  // not name a bundled face.
  return 0;
}

size_t Fonts::nearest_face(uint16_t weight) const {
  if (lib_->bundled_count() == 0) return 0;
  return bundled_face_for(nearest_bundled_weight(weight));
}

Resolved Fonts::resolve(std::optional<std::string_view> family, uint16_t weight, bool italic) {
  std::string_view name = family ? trim_white_space(*family) : std::string_view{};
  std::string key(name);
  // The NUL keeps name and weight apart; without it "F1" at 400 and "F" at 1400 would share the
  // key "F1400n". The name is trimmed but keeps its case, so "Inter" and "inter" are two entries.
  key.push_back('\0');
  key.append(std::to_string(weight));
  key.push_back(italic ? 'i' : 'n');
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;

  static const auto INTER = std::make_shared<const std::string>("Inter");
  uint16_t w = nearest_bundled_weight(weight);
  // The bundled faces are upright, so an italic request is passed on as `synthetic` and `italic`
  // stays false.
  Resolved inter{INTER, bundled_face_for(w), w, false, italic, true, false};
  Resolved answer = inter;
  std::string lower = ascii_lower(name);
  if (!name.empty() && lower != "inter" && lower != "system" && lower != "system font") {
    auto fam = lib_->family_index(name);
    if (!fam) {
      answer.missing = true;
    } else if (!lib_->families()[*fam].bundled) {
      const FamilyEntry& fe = lib_->families()[*fam];
      std::vector<const FaceRecord*> recs;
      for (size_t i : fe.faces) recs.push_back(lib_->db().get(lib_->entries()[i].id));
      // One identifier without a record rules out matching for the whole family, and its first
      // face is used instead.
      bool all = std::find(recs.begin(), recs.end(), nullptr) == recs.end();
      auto best =
          all ? FontDb::best_match(recs, weight, italic ? FontStyle::Italic : FontStyle::Normal,
                                   Stretch::NORMAL)
              : std::nullopt;
      if (fe.faces.empty()) answer.missing = true;
      if (!fe.faces.empty()) {
        size_t f = best ? fe.faces[*best] : fe.faces.front();
        const Entry& e = lib_->entries()[f];
        auto range = lib_->wght(f);
        answer.family = fe.name;
        answer.face = f;
        // A variable face takes any weight in its range, so 550 stays 550 for 100 to 900.
        // Otherwise the face's own weight is reported: asking 900 of a static 700 face gives 700.
        answer.weight =
            range && range->first <= weight && weight <= range->second ? weight : e.weight;
        answer.italic = e.italic;
        answer.synthetic = italic && !e.italic;
        answer.bundled = false;
        answer.missing = false;
      }
    }
  }
  // Clearing before the insertion keeps the size within the limit: the 1025th distinct request
  // leaves one entry.
  if (cache_.size() >= RESOLUTION_CACHE_LIMIT) cache_.clear();
  cache_.emplace(std::move(key), answer);
  return answer;
}

// The cache belongs to the library, so sets over the same library share it, negative answers
// included. On a miss the scan stops at the first covering face, since `face` may have to parse
// each one it visits.
bool Fonts::covers(char32_t c) const {
  if (auto hit = lib_->cached_coverage(c)) return *hit;
  const auto& last_resort = lib_->last_resort();
  bool covered = false;
  const auto& entries = lib_->entries();
  for (size_t i = 0; i < entries.size() && !covered; ++i) {
    if (last_resort && *entries[i].family == *last_resort) continue;
    const Face* f = lib_->face(i);
    covered = f && f->covers(c);
  }
  lib_->store_coverage(c, covered);
  return covered;
}

bool Fonts::is_look_alike(std::string_view name) {
  static constexpr std::string_view NAMES[] = {
      "helvetica",   "helvetica neue", "arial",  "sf pro",   "sf pro display",
      "sf pro text", "san francisco",  "roboto", "segoe ui", "lucida grande"};
  std::string lower = ascii_lower(trim_white_space(name));
  for (auto n : NAMES) {
    if (lower == n) return true;
  }
  return false;
}

std::pair<double, double> Fonts::line_metrics(const Resolved& r) const {
  // Every bundled answer uses the metrics of face 0, so Inter text keeps its line height when the
  // weight changes.
  const Face* f = r.bundled ? lib_->face(0) : lib_->face(r.face);
  if (!f) return {DEFAULT_ASCENT, DEFAULT_DESCENT};
  return {f->ascent, f->descent};
}

}  // namespace pelm::text::fonts
