// Loading the design-system files of a folder ("Styles/" of a project).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "doc/ds/parse.h"
#include "editor/session/design_systems.h"

namespace pelm::editor::session {

namespace {

namespace fs = std::filesystem;

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t n = 0;
    // lo and hi bound the second byte alone; later bytes span 0x80 to 0xBF. Lead bytes E0, ED, F0
    // and F4 narrow them: E0 80 80 fails because 0x80 is below the lo of 0xA0.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c == 0xE0) n = 2, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) n = 2;
    else if (c == 0xED) n = 2, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) n = 2;
    else if (c == 0xF0) n = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 3;
    else if (c == 0xF4) n = 3, hi = 0x8F;
    else return false;
    // A sequence takes n + 1 bytes, and this must be checked before p[1] is read. With E2 82 at
    // the end of the text, n is 2 and two bytes remain, so it is refused.
    if (static_cast<size_t>(end - p) <= n) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (size_t i = 2; i <= n; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += n + 1;
  }
  return true;
}

// Closes the descriptor on each return path of read_sheet; a copy would close it a second time.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A regular file's text: no link is followed, no open blocks (a FIFO or device is refused before
// it is read), at most MAX_SHEET_BYTES, and the bytes must be UTF-8.
std::expected<std::string, std::string> read_sheet(const fs::path& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY)};
  if (f.fd < 0) {
    if (errno == ELOOP) return std::unexpected("not a regular file");
    return std::unexpected(std::strerror(errno));
  }
  // The checks look at the open descriptor and not the path, so the file they accept is the one
  // read below even if the path is replaced meanwhile.
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return std::unexpected(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected("not a regular file");
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > MAX_SHEET_BYTES)
    return std::unexpected("the file is larger than 16 MiB");
  std::string out(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  // read may give fewer bytes than asked, so the loop goes on from got. The size from fstat is the
  // cap: bytes added later are not read, and a file that shrank ends the loop at zero and is
  // trimmed.
  while (got < out.size()) {
    const ssize_t n = ::read(f.fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::strerror(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  if (!valid_utf8(out)) return std::unexpected("stream did not contain valid UTF-8");
  return out;
}

std::string warning(const fs::path& path, std::string_view error) {
  return "styles " + path.string() + ": " + std::string(error);
}

}  // namespace

DesignSystems DesignSystems::load_dir(const fs::path& folder) {
  DesignSystems out;
  out.dir = folder;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    out.warnings.push_back(warning(folder, ec.message()));
    return out;
  }
  std::vector<fs::path> paths;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    paths.push_back(it->path());
  }
  // Directory iteration has no specified order; sorting makes the warnings and the list given to
  // install repeatable.
  std::ranges::sort(paths);
  std::vector<std::shared_ptr<const props::SheetFile>> list;
  for (const fs::path& path : paths) {
    // The match is case-sensitive, so x.DS is skipped without a warning.
    if (path.extension() != ".ds") continue;
    std::string stem = path.stem().string();
    if (!valid_utf8(stem)) continue;
    auto text = read_sheet(path);
    if (!text) {
      out.warnings.push_back(warning(path, text.error()));
      continue;
    }
    auto parsed = doc::ds::parse(*text);
    if (!parsed) {
      out.warnings.push_back(warning(path, parsed.error().text()));
      continue;
    }
    list.push_back(std::make_shared<props::SheetFile>(
        props::SheetFile{std::move(stem), std::move(*text), std::move(*parsed)}));
  }
  // There are no earlier sheets to share with here, unlike in with_files. The texts are then
  // copied from the installed list, so files and sheets.files run in the same order.
  out.sheets = props::install(std::move(list), nullptr);
  out.files.reserve(out.sheets.files.size());
  for (const auto& f : out.sheets.files) out.files.emplace_back(f->name, f->text);
  return out;
}

}  // namespace pelm::editor::session
