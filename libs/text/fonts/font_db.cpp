/*
 * Reads the names, style and weight of the faces in a font file or embedded block and picks the
 * one that best fits a request. Loading a source makes a record for each accepted face, gives it
 * the next id and ties it to the source, so a mapped file stays mapped while a record refers to
 * it. A query gathers the faces whose family matches, then narrows them by stretch, style and
 * weight in that order. Lookup by id relies on records staying in ascending id order.
 */
#include "text/fonts/font_db.h"

#include <fcntl.h>
#include <hb-ot.h>
#include <hb.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "text/fonts/sfnt.h"
#include "text/internal/strings.h"

namespace pelm::text::fonts {

std::shared_ptr<const Source> Source::embedded(std::span<const uint8_t> bytes) {
  auto s = std::shared_ptr<Source>(new Source());
  s->bytes_ = bytes;
  return s;
}

std::shared_ptr<const Source> Source::map_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // An empty file is refused here because a mapping of length zero fails.
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
    ::close(fd);
    return nullptr;
  }
  auto size = static_cast<size_t>(st.st_size);
  // The mapping stays valid after the descriptor is closed and lasts until the source's destructor
  // unmaps it.
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return nullptr;
  auto s = std::shared_ptr<Source>(new Source());
  s->bytes_ = {static_cast<const uint8_t*>(p), size};
  s->mapped_ = true;
  return s;
}

Source::~Source() {
  if (mapped_) ::munmap(const_cast<uint8_t*>(bytes_.data()), bytes_.size());
}

namespace {

std::string name_string(hb_face_t* face, hb_ot_name_id_t id, hb_language_t lang) {
  unsigned len = hb_ot_name_get_utf8(face, id, lang, nullptr, nullptr);
  // The first call returns the length without the terminator, so one byte is added for it. The
  // second writes the copied length back into cap: for "Inter" it goes in as 6 and comes out as 5,
  // which trims the terminator from the string.
  unsigned cap = len + 1;
  std::string buf(cap, '\0');
  hb_ot_name_get_utf8(face, id, lang, &cap, buf.data());
  buf.resize(cap);
  return buf;
}

bool english_us(const std::string& lang) {
  return lang == "en-us" || lang == "en";
}

// Preference rank of a style for a requested style (lower is better).
int style_rank(FontStyle want, FontStyle have) {
  // The enum values index this table, so FontStyle must number Normal, Italic, Oblique from 0 in
  // that order.
  static constexpr int RANK[3][3] = {
      // have: Normal, Italic, Oblique
      {0, 2, 1},  // want Normal: normal, oblique, italic
      {2, 0, 1},  // want Italic: italic, oblique, normal
      {2, 1, 0},  // want Oblique: oblique, italic, normal
  };
  return RANK[static_cast<int>(want)][static_cast<int>(have)];
}

}  // namespace

std::optional<FaceRecord> read_face_record(std::span<const uint8_t> bytes, uint32_t index) {
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, index);
  hb_blob_destroy(blob);
  FaceRecord r;
  r.index = index;
  bool ok = hb_face_get_upem(face) > 0 && Table(face, "head").bytes().size() >= 54 &&
            Table(face, "cmap").present() && Table(face, "name").present();
  if (ok) {
    // Family names: the typographic family (name 16) when present, else the family (name 1).
    unsigned count = 0;
    const hb_ot_name_entry_t* entries = hb_ot_name_list_names(face, &count);
    // Name 1 is consulted only when name 16 yields no usable name. Within the chosen id the names
    // of all languages are kept, so a face can be found under a localised name.
    for (hb_ot_name_id_t want : {hb_ot_name_id_t{16}, hb_ot_name_id_t{1}}) {
      for (unsigned i = 0; i < count; ++i) {
        if (entries[i].name_id != want) continue;
        std::string lang = hb_language_to_string(entries[i].language);
        std::string name = name_string(face, want, entries[i].language);
        if (name.empty()) continue;
        bool dup = std::any_of(r.families.begin(), r.families.end(), [&](const FamilyName& f) {
          return f.name == name && f.language == lang;
        });
        if (!dup) r.families.push_back({std::move(name), std::move(lang)});
      }
      if (!r.families.empty()) break;
    }
    std::stable_partition(r.families.begin(), r.families.end(),
                          [](const FamilyName& f) { return english_us(f.language); });
    for (unsigned i = 0; i < count; ++i) {
      if (entries[i].name_id == 6) {
        r.post_script_name = name_string(face, 6, entries[i].language);
        break;
      }
    }
    Table os2(face, "OS/2"), post(face, "post");
    auto o = os2.bytes();
    if (o.size() >= 64) {
      r.weight = std::clamp<uint16_t>(be16(o, 4), 1, 1000);
      r.stretch = std::clamp<uint16_t>(be16(o, 6), 1, 9);
      uint16_t sel = be16(o, 62);
      // Bit 0 marks italic and bit 9 oblique; a face with both set counts as italic.
      r.style = (sel & 1)          ? FontStyle::Italic
                : (sel & (1 << 9)) ? FontStyle::Oblique
                                   : FontStyle::Normal;
    }
    auto p = post.bytes();
    if (p.size() >= 16) r.monospaced = be32(p, 12) != 0;
  }
  hb_face_destroy(face);
  if (!ok) return std::nullopt;
  return r;
}

std::vector<FaceId> FontDb::load(const std::shared_ptr<const Source>& source) {
  std::vector<FaceId> ids;
  if (!source || source->bytes().empty() || source->bytes().size() > UINT32_MAX) return ids;
  auto bytes = source->bytes();
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  unsigned n = hb_face_count(blob);
  hb_blob_destroy(blob);
  for (unsigned i = 0; i < n; ++i) {
    auto rec = read_face_record(bytes, i);
    // A rejected face is skipped but the stored index still counts it: if face 1 of three fails,
    // indexes 0 and 2 get consecutive ids.
    if (!rec) continue;
    rec->source = source;
    ids.push_back(push(std::move(*rec)));
  }
  return ids;
}

FaceId FontDb::push(FaceRecord record) {
  record.id = next_id_++;
  records_.push_back(std::move(record));
  return records_.back().id;
}

const FaceRecord* FontDb::get(FaceId id) const {
  // Identifiers ascend with position; a database built by pushes only has id == position.
  if (id < records_.size() && records_[id].id == id) return &records_[id];
  // With gaps the position no longer equals the id: for ids 0, 2, 3, a request for 2 meets id 3 at
  // position 2, and the binary search then finds it at position 1.
  auto it = std::lower_bound(records_.begin(), records_.end(), id,
                             [](const FaceRecord& r, FaceId v) { return r.id < v; });
  return it != records_.end() && it->id == id ? &*it : nullptr;
}

std::optional<FaceId> FontDb::query(std::string_view family, uint16_t weight, FontStyle style,
                                    uint16_t stretch) const {
  std::vector<const FaceRecord*> cands;
  for (const auto& r : records_) {
    for (const auto& f : r.families) {
      if (internal::ascii_iequal(f.name, family)) {
        cands.push_back(&r);
        // One matching name is enough; without the break a face with several matching names would
        // be listed repeatedly.
        break;
      }
    }
  }
  auto best = best_match(cands, weight, style, stretch);
  if (!best) return std::nullopt;
  return cands[*best]->id;
}

std::optional<size_t> FontDb::best_match(std::span<const FaceRecord* const> cands, uint16_t weight,
                                         FontStyle style, uint16_t stretch) {
  if (cands.empty()) return std::nullopt;
  // Holds positions in cands. Each filter retains those that reach the lowest key, so at least one
  // survives and front() below is valid.
  std::vector<size_t> keep(cands.size());
  for (size_t i = 0; i < keep.size(); ++i) keep[i] = i;

  // 1. Stretch: the exact width, else narrower first for normal and narrower requests, wider
  //    first for wider requests; the nearest width in that direction wins.
  auto stretch_key = [&](uint16_t s) {
    int d = int{s} - int{stretch};
    if (d == 0) return 0;
    bool narrower_first = stretch <= Stretch::NORMAL;
    // For a request of 5 with narrower widths first, 4 scores 1, 3 scores 2 and 6 scores 101. The
    // 100 outweighs any distance between widths 1 to 9, so the other direction wins only when
    // nothing else is left.
    if (narrower_first) return d < 0 ? -d : 100 + d;
    return d > 0 ? d : 100 - d;
  };
  int best_s = INT32_MAX;
  for (size_t i : keep) best_s = std::min(best_s, stretch_key(cands[i]->stretch));
  std::erase_if(keep, [&](size_t i) { return stretch_key(cands[i]->stretch) != best_s; });

  // 2. Style.
  int best_st = INT32_MAX;
  for (size_t i : keep) best_st = std::min(best_st, style_rank(style, cands[i]->style));
  std::erase_if(keep, [&](size_t i) { return style_rank(style, cands[i]->style) != best_st; });

  // 3. Weight: between 400 and 500, the exact weight, then up to 500 ascending, then below
  //    descending, then above 500 ascending; below 400 lighter first; above 500 heavier first.
  auto weight_key = [&](uint16_t w) {
    int want = weight, have = w;
    if (have == want) return 0;
    // For a request of 400, weight 500 scores 100, 300 scores 1100 and 700 scores 2200; the steps
    // of 1000 keep the groups apart for weights up to 1000.
    if (want >= 400 && want <= 500) {
      if (have > want && have <= 500) return have - want;
      if (have < want) return 1000 + (want - have);
      return 2000 + (have - 500);
    }
    if (want < 400) return have < want ? want - have : 1000 + (have - want);
    return have > want ? have - want : 1000 + (want - have);
  };
  size_t best = keep.front();
  for (size_t i : keep) {
    // The strict comparison keeps the earlier candidate on a tie, which for a query is the face
    // loaded first.
    if (weight_key(cands[i]->weight) < weight_key(cands[best]->weight)) best = i;
  }
  return best;
}

}  // namespace pelm::text::fonts
