/*
 * Writes and removes files through open folder descriptors, so that a folder renamed or swapped
 * midway does not change where the work lands. An atomic write opens the folder, fills a temporary
 * sibling and renames it over the name; an in-place write truncates the file and fills it. The
 * `_in` forms reach the folder part by part from the project root and refuse links, while the
 * plain forms take a path as the system resolves it. System calls made through `sys()` come back
 * as negative error numbers, which `err` turns into the code carried by `IoError`.
 */
#include "editor/project/disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "editor/internal/path_name.h"
#include "editor/project/internal/sys.h"
#include "editor/project/internal/text.h"
#include "editor/project/internal/write_at.h"
#include "editor/project/page_id.h"

namespace pelm::editor::project {

namespace fs = std::filesystem;
using internal::err;
using internal::Fd;
using internal::sys;

namespace internal {

std::expected<Fd, IoError> open_root(const fs::path& dir) {
  const int fd = sys().open(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(IoError::os(err(fd), dir));
  return Fd(fd);
}

// Walks `rel` one part at a time, opening each folder relative to the one before, so no multi-part
// path is handed to the system to resolve. For "Pages/deep" the parts are [0,5) and [6,10), after
// which `pos` is 11 and the loop ends. An empty `rel` gives the starting folder itself. `shown`
// serves only for error messages.
std::expected<Fd, IoError> open_chain(int dirfd, std::string_view rel, bool create,
                                      const fs::path& shown) {
  // Opening "." yields a separate descriptor for the same folder, so the result can be closed
  // without touching the caller's `dirfd`.
  const int first = sys().open(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (first < 0) return std::unexpected(IoError::os(err(first), shown));
  Fd cur(first);
  size_t pos = 0;
  while (pos < rel.size()) {
    size_t end = rel.find('/', pos);
    if (end == std::string_view::npos) end = rel.size();
    const std::string part(rel.substr(pos, end - pos));
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    int next = open_dir_at(cur.get(), part.c_str());
    if (next == -ENOENT && create) {
      const int m = sys().mkdir(cur.get(), part.c_str(), 0777);
      // Another program may have made the folder since the failed open, so "already exists" is
      // fine. The second open then checks what is really there, which could be a link.
      if (m < 0 && m != -EEXIST) return std::unexpected(IoError::os(err(m), shown));
      next = open_dir_at(cur.get(), part.c_str());
    }
    if (next == -ELOOP || next == -ENOTDIR) {
      // A plain file in the way can fail with the same code as a link, so the entry itself is
      // examined. Only a link gets the special message; a file falls through to the system's error
      // below.
      struct stat st {};
      if (sys().stat_at(cur.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode))
        return std::unexpected(IoError::invalid_input(LINKED_FOLDER, shown));
    }
    if (next < 0) return std::unexpected(IoError::os(err(next), shown));
    cur = Fd(next);
  }
  return cur;
}

// Creates the folders from the top down: "a/b" makes "a", then "a/b". An existing entry counts as
// success even if it is a plain file; that shows up as an error in the next step that needs a
// folder there. Links on the way are followed, unlike in `open_chain`.
std::expected<void, IoError> make_dirs(const fs::path& dir) {
  fs::path cur;
  for (const auto& part : dir) {
    cur /= part;
    // The root cannot be created, and a trailing slash gives an empty last part.
    if (part == "/" || part.empty()) continue;
    const int r = sys().mkdir(AT_FDCWD, cur.c_str(), 0777);
    if (r < 0 && r != -EEXIST) return std::unexpected(IoError::os(err(r), cur));
  }
  return {};
}

// Splits at the last slash: "Pages/deep/a.vyx" gives "Pages/deep" and "a.vyx", and "a.vyx" gives
// an empty folder, which `open_chain` takes as the root. The folder is a view into `rel` and must
// not outlive it; the name is a copy because system calls need it null-terminated.
std::pair<std::string_view, std::string> split_rel(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view{}, std::string(rel)};
  return {rel.substr(0, slash), std::string(rel.substr(slash + 1))};
}

std::expected<std::pair<Fd, std::string>, IoError> create_temp(int dirfd, const std::string& name,
                                                               const fs::path& shown) {
  // Starting from "exists" lets the first attempt run. Only a name collision earns another random
  // name, up to 64 tries; another error ends the loop at once and is the one reported.
  int last = -EEXIST;
  for (int attempt = 0; attempt < 64 && last == -EEXIST; ++attempt) {
    char rnd[16];
    std::snprintf(rnd, sizeof rnd, "%08x", static_cast<unsigned>(random_token() & 0xffffffffu));
    std::string tmp = "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + rnd;
    last =
        sys().open(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (last >= 0) return std::pair{Fd(last), std::move(tmp)};
  }
  return std::unexpected(IoError::os(err(last), shown));
}

namespace {

// Writes, syncs and closes `fd`, checking each step.
std::expected<void, IoError> fill(Fd& fd, std::string_view bytes, const fs::path& shown) {
  int r = write_all(fd.get(), bytes.data(), bytes.size());
  if (r == 0) r = sys().sync(fd.get());
  // The file is closed even after a failed write or sync, but the earliest error wins. A close
  // error counts too, since some file systems report a failed write only then.
  const int c = fd.close_checked();
  if (r == 0) r = c;
  if (r < 0) return std::unexpected(IoError::os(err(r), shown));
  return {};
}

}  // namespace

// The flag in `ReplaceFailure` tells the caller which content is in place: false means the rename
// did not happen and the old file stands, true means the new content is there but syncing the
// folder failed.
std::expected<void, ReplaceFailure> replace_at(int dirfd, const std::string& name,
                                               std::string_view bytes, const fs::path& shown) {
  auto temp = create_temp(dirfd, name, shown);
  if (!temp) return std::unexpected(ReplaceFailure{std::move(temp.error()), false});
  auto& [fd, tmp] = *temp;
  auto fail = [&](IoError e) {
    fd.reset();
    sys().unlink(dirfd, tmp.c_str(), 0);
    return std::unexpected(ReplaceFailure{std::move(e), false});
  };
  struct stat st {};
  // The bits are copied before the content is written, so it is not written while the temporary
  // still has the default bits. With no old file, the bits from creation stay.
  if (sys().stat_at(dirfd, name.c_str(), &st, 0) == 0) {
    const int c = sys().chmod(fd.get(), st.st_mode & 07777);
    if (c < 0) return fail(IoError::os(err(c), shown));
  }
  if (auto f = fill(fd, bytes, shown); !f) return fail(std::move(f.error()));
  // The rename must follow the sync in `fill`; otherwise a crash could leave the name pointing at
  // content that never reached the disk.
  const int r = sys().rename(dirfd, tmp.c_str(), dirfd, name.c_str(), 0);
  if (r < 0) return fail(IoError::os(err(r), shown));
  const int s = sync_folder(dirfd);
  // No `fail` here: after the rename the temporary name is gone, so there is nothing to unlink.
  if (s < 0) return std::unexpected(ReplaceFailure{IoError::os(err(s), shown), true});
  return {};
}

// The old content is lost as soon as the open truncates, so a later failure can leave the file
// empty or cut short. A link under the final name makes the open fail with ELOOP.
std::expected<void, IoError> write_synced_at(int dirfd, const std::string& name,
                                             std::string_view bytes, const fs::path& shown) {
  const int raw =
      sys().open(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (raw == -ELOOP) return std::unexpected(IoError::invalid_input(LINKED_FILE, shown));
  if (raw < 0) return std::unexpected(IoError::os(err(raw), shown));
  Fd fd(raw);
  return fill(fd, bytes, shown);
}

}  // namespace internal

namespace {

// Follows links at `path` (at most 40); stops where a path cannot be examined or read.
fs::path resolve_links(fs::path path) {
  for (int i = 0; i < 40; ++i) {
    struct stat st {};
    if (sys().stat_at(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(st.st_mode))
      break;
    std::string buf(4096, '\0');
    const long n = sys().read_link(path.c_str(), buf.data(), buf.size());
    // A completely filled buffer may hold a cut-off target, so it counts as unreadable.
    if (n < 0 || static_cast<size_t>(n) >= buf.size()) break;
    buf.resize(static_cast<size_t>(n));
    const fs::path target(buf);
    // A relative target starts at the link's own folder: "sub/l2" pointing to "../l1" becomes
    // "sub/../l1".
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// A bare name such as "a.vyx" has no parent, and an empty path cannot be opened, so "." stands in.
fs::path folder_of(const fs::path& p) {
  const fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

Done write_bytes_atomic(const fs::path& path, std::string_view bytes) {
  // Links are resolved first so that the temporary lands beside the real file; a rename cannot
  // cross file systems.
  const fs::path target = resolve_links(path);
  std::string name = internal::path_text(target.filename());
  if (name.empty() || name == "." || name == "..") name = "document";
  auto dir = internal::open_root(folder_of(target));
  if (!dir) return std::unexpected(std::move(dir.error()));
  auto r = internal::replace_at(dir->get(), name, bytes, target);
  if (!r) return std::unexpected(std::move(r.error().error));
  return {};
}

Done write_atomic(const fs::path& path, std::string_view bytes) {
  return write_bytes_atomic(path, bytes);
}

Done write_synced(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    if (auto m = internal::make_dirs(path.parent_path()); !m) return m;
  }
  // Without O_NOFOLLOW a link at `path` is written through, unlike in `write_synced_at`.
  const int raw =
      sys().open(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (raw < 0) return std::unexpected(IoError::os(err(raw), path));
  Fd fd(raw);
  int r = internal::write_all(fd.get(), bytes.data(), bytes.size());
  if (r == 0) r = sys().sync(fd.get());
  const int c = fd.close_checked();
  if (r == 0) r = c;
  if (r < 0) return std::unexpected(IoError::os(err(r), path));
  return {};
}

void sync_dir(const fs::path& dir) {
  const int fd = sys().open(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  Fd f(fd);
  sys().sync(f.get());
}

Done remove_any(const fs::path& path) {
  struct stat st {};
  if (sys().stat_at(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  std::string name = internal::path_text(path.filename());
  // With a trailing slash the last part is empty, so "x/staging/" takes the name "staging" and the
  // folder "x".
  if (name.empty()) name = internal::path_text(path.parent_path().filename());
  auto dir = internal::open_root(folder_of(path.filename().empty() ? path.parent_path() : path));
  if (!dir) return std::unexpected(std::move(dir.error()));
  const int r = internal::remove_tree_at(dir->get(), name);
  if (r < 0) return std::unexpected(IoError::os(err(r), path));
  return {};
}

Done write_bytes_atomic_in(const fs::path& root, std::string_view rel, std::string_view bytes) {
  const fs::path shown = root / rel;
  auto top = internal::open_root(root);
  if (!top) return std::unexpected(std::move(top.error()));
  const auto [folder, name] = internal::split_rel(rel);
  auto dir = internal::open_chain(top->get(), folder, true, shown);
  if (!dir) return std::unexpected(std::move(dir.error()));
  // The rename in `replace_at` would silently replace a link rather than refuse it, so the refusal
  // has to happen here.
  struct stat st {};
  if (sys().stat_at(dir->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return std::unexpected(IoError::invalid_input(internal::LINKED_FILE, shown));
  auto r = internal::replace_at(dir->get(), name, bytes, shown);
  if (!r) return std::unexpected(std::move(r.error().error));
  return {};
}

Done write_synced_in(const fs::path& root, std::string_view rel, std::string_view bytes) {
  const fs::path shown = root / rel;
  auto top = internal::open_root(root);
  if (!top) return std::unexpected(std::move(top.error()));
  const auto [folder, name] = internal::split_rel(rel);
  auto dir = internal::open_chain(top->get(), folder, true, shown);
  if (!dir) return std::unexpected(std::move(dir.error()));
  return internal::write_synced_at(dir->get(), name, bytes, shown);
}

Done remove_any_in(const fs::path& root, std::string_view rel) {
  const fs::path shown = root / rel;
  auto top = internal::open_root(root);
  if (!top) return std::unexpected(std::move(top.error()));
  const auto [folder, name] = internal::split_rel(rel);
  // Removal must not create folders on the way. A missing one means there is nothing to remove,
  // which is success.
  auto dir = internal::open_chain(top->get(), folder, false, shown);
  if (!dir) {
    if (dir.error().code == std::errc::no_such_file_or_directory) return {};
    return std::unexpected(std::move(dir.error()));
  }
  const int r = internal::remove_tree_at(dir->get(), name);
  if (r < 0) return std::unexpected(IoError::os(err(r), shown));
  return {};
}

bool is_document_path(const fs::path& path) {
  const std::string name = internal::path_text(path.filename());
  const size_t dot = name.rfind('.');
  // Position 0 is a hidden name without an extension, as in ".vyx". In ".a.vyx" the last dot is at
  // 2, so that one counts.
  if (dot == std::string::npos || dot == 0) return false;
  return editor::internal::ascii_iequal(std::string_view(name).substr(dot + 1), "vyx");
}

fs::path autosave_path_for(const fs::path& path) {
  // Bytes that are not valid UTF-8 are replaced, so the autosave's name is valid text even when
  // the design's is not.
  std::string name = internal::lossy_utf8(internal::path_text(path.filename()));
  if (name.empty()) name = "document";
  const std::string file = "." + name + ".autosave";
  const fs::path parent = path.parent_path();
  if (parent.empty()) return file;
  return parent / file;
}

}  // namespace pelm::editor::project
