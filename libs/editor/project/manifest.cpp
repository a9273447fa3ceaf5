/*
 * Reads and writes the project manifest. Reading goes from read_manifest, which loads the file
 * under a size limit, to Manifest::parse, which feeds the text to a SAX handler that fills the
 * result as events arrive and tracks its place by nesting depth. Malformed JSON or a missing
 * "pages" array fails the whole read, while a single unusable page entry is dropped. Writing
 * builds the JSON text by hand in a fixed key order and layout.
 */
#include "editor/project/manifest.h"

#include <nlohmann/json.hpp>

#include "editor/project/internal/fs.h"
#include "editor/project/internal/json_string.h"
#include "editor/project/internal/text.h"
#include "editor/project/paths.h"

namespace pelm::editor::project {
namespace {

using json = nlohmann::json;

// Builds the manifest while the JSON is read, without a document tree in between. Where a key
// repeats, its last value counts, as in a parsed object.
class ManifestSax final : public nlohmann::json_sax<json> {
 public:
  Manifest result;
  // Both flags are checked after parsing: the first tells an object from any other top value, the
  // second says that the last "pages" value was an array.
  bool top_object = false;
  bool has_pages = false;
  std::string error;

  bool null() override { return scalar(nullptr); }
  bool boolean(bool) override { return scalar(nullptr); }
  bool number_integer(number_integer_t) override { return scalar(nullptr); }
  bool number_unsigned(number_unsigned_t) override { return scalar(nullptr); }
  bool number_float(number_float_t, const string_t&) override { return scalar(nullptr); }
  bool binary(binary_t&) override { return scalar(nullptr); }
  bool string(string_t& s) override { return scalar(&s); }

  bool start_object(std::size_t) override {
    // depth_ counts the open containers before this one: 0 is the top value, 1 a value of the top
    // object, 2 an element of the "pages" array, 3 a field of a page entry. Deeper values are
    // ignored.
    if (depth_ == 0) top_object = true;
    if (depth_ == 1) set_top(nullptr);
    if (depth_ == 2 && in_pages_) raw_ = Raw{};
    // An object or array where a string belongs clears the field, so an earlier value under the
    // same key does not survive.
    if (depth_ == 3 && in_entry()) set_field(nullptr);
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    if (depth_ == 2 && in_pages_) finish_entry();
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1) {
      // Must run before the lines below, since for "pages" it sets has_pages to false.
      set_top(nullptr);
      if (key_ == "pages") {
        in_pages_ = true;
        has_pages = true;
        result.pages.clear();
      }
    }
    if (depth_ == 3 && in_entry()) set_field(nullptr);
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    if (depth_ == 1) in_pages_ = false;
    return true;
  }
  bool key(string_t& k) override {
    // Keys at other depths are not stored, so a "file" key nested inside a field's value cannot be
    // taken for the entry's own.
    if (depth_ == 1 || (depth_ == 3 && in_entry())) key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error = internal::json_reason(ex.what());
    return false;
  }

 private:
  struct Raw {
    std::optional<std::string> id, name, file;
  };

  bool in_entry() const { return in_pages_ && raw_.has_value(); }

  bool scalar(string_t* s) {
    if (depth_ == 1) set_top(s);
    if (depth_ == 3 && in_entry()) set_field(s);
    return true;
  }

  // A value of the top object: only "pages", "current" and "save" matter.
  void set_top(string_t* s) {
    if (key_ == "pages") {
      has_pages = false;  // replaced by something that is not an array (the array sets it again)
      result.pages.clear();
    } else if (key_ == "current") {
      result.current = s ? PageId::parse(*s) : std::nullopt;
    } else if (key_ == "save") {
      // The empty test is needed because all_hex is true for empty text. An unsuitable value
      // clears the save mark without failing the parse.
      const bool ok = s && !s->empty() && s->size() <= 32 && internal::all_hex(*s);
      result.save = ok ? std::optional<std::string>(*s) : std::nullopt;
    }
  }

  void set_field(string_t* s) {
    std::optional<std::string>* field = key_ == "id"     ? &raw_->id
                                        : key_ == "name" ? &raw_->name
                                        : key_ == "file" ? &raw_->file
                                                         : nullptr;
    if (!field) return;
    if (s) {
      *field = std::move(*s);
    } else {
      field->reset();
    }
  }

  void finish_entry() {
    // raw_ is emptied before the checks, so an entry that is dropped leaves nothing behind for the
    // next one.
    Raw raw = std::move(*raw_);
    raw_.reset();
    if (!raw.id || !raw.file) return;
    const auto id = PageId::parse(*raw.id);
    if (!id || !safe_rel_path(*raw.file)) return;
    // The stem is taken here, before the next line moves the file text away.
    std::string name = raw.name ? std::move(*raw.name) : stem(*raw.file);
    result.pages.push_back({std::move(name), std::move(*raw.file), *id});
  }

  int depth_ = 0;
  std::string key_;
  bool in_pages_ = false;
  // Set only while an object directly inside "pages" is open; in_entry relies on this to ignore
  // arrays nested there.
  std::optional<Raw> raw_;
};

}  // namespace

std::expected<Manifest, std::string> Manifest::parse(std::string_view text) {
  ManifestSax sax;
  // The final true asks for strict parsing: text after the top value is an error.
  const bool ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
  if (!ok) return std::unexpected(sax.error.empty() ? std::string("not JSON") : sax.error);
  if (!sax.top_object || !sax.has_pages) return std::unexpected(std::string("no pages"));
  // The explicit move is needed because a member of a local object is not moved on return by
  // itself.
  return std::move(sax.result);
}

std::string Manifest::to_json(const Manifest& m) {
  std::string out;
  size_t guess = 128;
  // Only a size estimate to save reallocations; escaping may make the text longer and the string
  // then grows as usual.
  for (const Entry& e : m.pages) guess += e.name.size() + e.file.size() + 96;
  out.reserve(guess);
  out += "{\n  \"format\": 1,\n  \"app\": \"Vyx Design\",\n  \"pages\": [";
  for (size_t i = 0; i < m.pages.size(); ++i) {
    const Entry& e = m.pages[i];
    out += i ? ",\n    {\n      \"id\": \"" : "\n    {\n      \"id\": \"";
    out += e.id.to_string();
    out += "\",\n      \"name\": ";
    internal::append_json_string(out, e.name);
    out += ",\n      \"file\": ";
    internal::append_json_string(out, e.file);
    out += "\n    }";
  }
  // With no pages the bracket closes at once, giving "pages": []; otherwise it goes on its own
  // line.
  out += m.pages.empty() ? "]" : "\n  ]";
  if (m.current) {
    out += ",\n  \"current\": \"";
    out += m.current->to_string();
    out += '"';
  }
  if (m.save) {
    out += ",\n  \"save\": ";
    internal::append_json_string(out, *m.save);
  }
  out += "\n}\n";
  return out;
}

// Compares ids and names in order. The file, the current page and the save mark are left out, so a
// page with a new file path still matches, while two swapped pages do not.
bool Manifest::same_pages(const Manifest& a, const Manifest& b) {
  if (a.pages.size() != b.pages.size()) return false;
  for (size_t i = 0; i < a.pages.size(); ++i) {
    if (a.pages[i].id != b.pages[i].id || a.pages[i].name != b.pages[i].name) return false;
  }
  return true;
}

std::expected<Manifest, IoError> read_manifest(const std::filesystem::path& file) {
  auto text = internal::read_regular(file, internal::METADATA_LIMIT);
  if (!text) return std::unexpected(text.error());
  auto m = Manifest::parse(*text);
  // parse knows nothing of files, so the path is added to its message here; read errors are passed
  // on unchanged.
  if (!m) return std::unexpected(IoError::invalid_data(m.error(), file));
  return std::move(*m);
}

}  // namespace pelm::editor::project
