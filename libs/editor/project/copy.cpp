// Folder copies for assets and save-as: files copied whole or not at all, never over anything.
#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <cerrno>

#include "editor/project/internal/sys.h"
#include "editor/project/internal/write_at.h"
#include "editor/project/staged.h"

namespace pelm::editor::project {

namespace fs = std::filesystem;
using internal::err;
using internal::Fd;
using internal::sys;

namespace {

// Copies the open source into the open temporary file, gives it `mode`, syncs and closes it.
int copy_fd(int from, Fd& to, mode_t mode) {
  std::string buf(size_t{1} << 16, '\0');
  for (;;) {
    const ssize_t n = ::read(from, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    if (const int w = internal::write_all(to.get(), buf.data(), static_cast<size_t>(n)); w < 0)
      return w;
  }
  int r = sys().chmod(to.get(), mode);
  if (r == 0) r = sys().sync(to.get());
  const int c = to.close_checked();
  return r == 0 ? c : r;
}

// Puts `tmp` in place as `name` unless something is already there.
int place_no_replace(int dirfd, const std::string& tmp, const std::string& name) {
  int r = sys().rename(dirfd, tmp.c_str(), dirfd, name.c_str(), RENAME_NOREPLACE);
  if (r == -EINVAL) {  // a file system without the no-replace rename: a hard link does the same
    r = ::linkat(dirfd, tmp.c_str(), dirfd, name.c_str(), 0) == 0 ? 0 : -errno;
    sys().unlink(dirfd, tmp.c_str(), 0);
    return r;
  }
  if (r < 0) sys().unlink(dirfd, tmp.c_str(), 0);
  return r;
}

// True when `inner` is `outer` or lies below it (both made absolute and resolved where they
// exist).
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(inner, ec);
  if (ec) return false;
  const fs::path b = fs::weakly_canonical(outer, ec);
  if (ec) return false;
  auto ia = a.begin();
  for (auto ib = b.begin(); ib != b.end(); ++ib, ++ia) {
    if (ib->empty()) continue;
    if (ia == a.end() || *ia != *ib) return false;
  }
  return true;
}

}  // namespace

std::expected<bool, IoError> copy_missing(const fs::path& source, const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return false;
  const int sraw = sys().open(AT_FDCWD, source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (sraw < 0) return false;
  Fd src(sraw);
  if (::fstat(src.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (auto m = internal::make_dirs(folder); !m) return std::unexpected(std::move(m.error()));
  auto dir = internal::open_root(folder);
  if (!dir) return std::unexpected(std::move(dir.error()));
  const std::string name = internal::path_text(target.filename());
  struct stat tst {};
  if (sys().stat_at(dir->get(), name.c_str(), &tst, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(tst.st_mode))
      return std::unexpected(IoError::invalid_input(internal::LINKED_FILE, target));
    return false;
  }
  auto temp = internal::create_temp(dir->get(), name, target);
  if (!temp) return std::unexpected(std::move(temp.error()));
  auto& [fd, tmp] = *temp;
  if (const int r = copy_fd(src.get(), fd, st.st_mode & 07777); r < 0) {
    sys().unlink(dir->get(), tmp.c_str(), 0);
    return std::unexpected(IoError::os(err(r), target));
  }
  const int r = place_no_replace(dir->get(), tmp, name);
  if (r == -EEXIST) return false;  // something arrived there meanwhile; it is kept
  if (r < 0) return std::unexpected(IoError::os(err(r), target));
  return true;
}

Done copy_dir(const fs::path& source, const fs::path& target) {
  if (lies_inside(target, source))
    return std::unexpected(
        IoError::invalid_input("a folder cannot be copied into a folder inside it", target));
  if (auto m = internal::make_dirs(target); !m) return m;
  std::vector<fs::path> work{fs::path()};
  while (!work.empty()) {
    const fs::path rel = std::move(work.back());
    work.pop_back();
    auto names = internal::list_names(source / rel);
    if (!names) return std::unexpected(IoError::os(names.error(), source / rel));
    for (const auto& n : *names) {
      if (n.name.front() == '.') continue;
      const fs::path sub = rel / n.name;
      if (n.type == FileType::File) {
        if (auto c = copy_missing(source / sub, target / sub); !c)
          return std::unexpected(std::move(c.error()));
      } else if (n.type == FileType::Dir) {
        if (auto m = internal::make_dirs(target / sub); !m) return m;
        work.push_back(sub);
      }
    }
  }
  return {};
}

}  // namespace pelm::editor::project
