/*
 * Replaces a client's settings file whole, by rename, after checking the new text and looking for
 * writes by other programs. edit_file_or_delete resolves links once, then runs attempt up to three
 * times on the real path. An attempt hands the old bytes to the edit, compares the result with the
 * expectation, writes a backup and a temporary file, and reads the target again before the rename.
 * If that second read differs, its files are removed and the next attempt starts from the new
 * bytes.
 */
#include "mcp/register/safe_edit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "json/equal.h"
#include "mcp/install/support.h"
#include "mcp/internal/text.h"

namespace pelm::mcp::reg {

namespace {

// The default argument is evaluated at each call, so a bare os_error() must directly follow the
// failed system call, before any cleanup.
std::unexpected<IoError> os_error(int err = errno) { return std::unexpected(IoError::system(err)); }

IoError made(std::string message) { return IoError::made(std::errc::invalid_argument, std::move(message)); }

// An empty or non-UTF-8 name becomes "config", so the backup and temporary names built from it are
// valid text.
std::string file_name(const fs::path& p) {
  std::string name = p.filename().string();
  return name.empty() || !internal::valid_utf8(name) ? "config" : name;
}

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

// Helps a rename or unlink in the folder survive a crash. Failures are ignored because the change
// has already taken effect.
void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The file's bytes, or none when it does not exist. Only a regular file of this user is read,
// never through a link, without blocking, and at most 64 MiB of it.
}  // namespace

std::expected<std::optional<std::string>, IoError> read_client_file(const fs::path& real) {
  // O_NONBLOCK keeps the opening of a FIFO from waiting for a writer; O_NOFOLLOW turns a link in
  // the last component into ELOOP.
  int fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) return std::unexpected(made("not a regular file; left unchanged"));
    return os_error();
  }
  struct stat st {};
  std::string bytes;
  std::optional<IoError> refused;
  // The checks use the open descriptor, not the path, so they describe the very file read below
  // even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) refused = IoError::system(errno);
  else if (!S_ISREG(st.st_mode)) refused = made("not a regular file; left unchanged");
  else if (st.st_uid != ::geteuid()) refused = made("belongs to another user; left unchanged");
  else if (static_cast<uint64_t>(st.st_size) > MAX_FILE_BYTES) refused = made("larger than 64 MiB; left unchanged");
  if (!refused) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        refused = IoError::system(errno);
        break;
      }
      if (n == 0) break;
      bytes.append(buf, static_cast<size_t>(n));
      // The file can grow after fstat, so the limit is applied again to the bytes gathered;
      // exactly 67108864 bytes still pass.
      if (bytes.size() > MAX_FILE_BYTES) {
        refused = made("larger than 64 MiB; left unchanged");
        break;
      }
    }
  }
  ::close(fd);
  if (refused) return std::unexpected(*refused);
  return bytes;
}

namespace {

// Compares whole components after resolving the parts that exist, so the file itself may be
// missing. With home /home/ann, /home/ann/x.json is inside, while /home/annex/x.json stops
// matching at "annex" and is not.
bool inside(const fs::path& real, const fs::path& home) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(real, ec);
  if (ec) return false;
  fs::path h = fs::weakly_canonical(home, ec);
  if (ec || h.empty()) return false;
  auto [hi, ri] = std::mismatch(h.begin(), h.end(), r.begin(), r.end());
  return hi == h.end() || (std::next(hi) == h.end() && hi->empty());
}

// Text with an error or no value gives {}, so the expectation for a missing file starts from an
// empty object.
json::Value value_of(std::string_view text) {
  auto v = jsonc::get(text, {});
  return v && *v ? std::move(**v) : json::Value::object();
}

RegisterError io_error(fs::path path, IoError e) { return RegisterError{RegisterError::Kind::Io, std::move(path), std::move(e), {}}; }

// Creates the folder and missing parents.
std::expected<void, IoError> make_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(IoError{ec, {}});
  return {};
}

// Clears a leftover of the same name, which O_EXCL would refuse. The file stays 0600 until its
// bytes are in; fchmod then sets the mode regardless of the umask, and fsync comes before the
// caller's rename so that the target's name does not lead to unwritten data after a crash.
std::expected<void, IoError> write_temporary(const fs::path& tmp, std::string_view bytes, unsigned mode) {
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return os_error();
  bool ok = write_all(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return os_error(err);
  }
  return {};
}

enum class Outcome { Done, Retry };

}  // namespace

std::string RegisterError::display() const {
  std::string p = install::display(path);
  switch (kind) {
    case Kind::Io: return p + ": " + io.text();
    case Kind::Parse: return p + ": " + parse.display() + "; left unchanged";
    case Kind::Changed: return p + ": changed while being edited; try again";
    case Kind::Unverified: return p + ": the edit could not be checked; left unchanged";
    case Kind::Unwritable: return message;
  }
  return p;
}

// Follows links in the last component only; inside() resolves those among the parent folders. A
// path at the end of 31 links is returned, a 32nd link is refused.
std::expected<fs::path, IoError> resolve_links(const fs::path& path) {
  fs::path at = path;
  for (size_t hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return at;
      return os_error();
    }
    if (!S_ISLNK(st.st_mode)) return at;
    if (hops == MAX_LINKS) return std::unexpected(made("too many symlinks"));
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
    ssize_t n = ::readlink(at.c_str(), buf.data(), buf.size());
    if (n < 0) return os_error();
    fs::path target(std::string(buf.data(), static_cast<size_t>(n)));
    at = target.is_absolute() || !at.has_parent_path() ? target : at.parent_path() / target;
  }
}

// O_EXCL leaves older backups alone: a name already taken moves on to "-1", then up to "-999". A
// partly written backup is removed.
std::expected<fs::path, IoError> write_backup(const fs::path& real, std::string_view bytes) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  long long secs = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
  std::string base = file_name(real) + ".vyx-backup-" + std::to_string(secs);
  for (int n = 0; n < 1000; ++n) {
    fs::path p = folder_of(real) / (n == 0 ? base : base + "-" + std::to_string(n));
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return os_error();
    }
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (!ok) {
      ::unlink(p.c_str());
      return os_error(err);
    }
    return p;
  }
  return std::unexpected(made("no free backup name"));
}

fs::path backup_pattern(const fs::path& path) {
  return path.parent_path() / (file_name(path) + ".vyx-backup-<time>");
}

// True is the cautious answer: attempt deletes a file only on false and otherwise rewrites it with
// a backup.
bool has_backup(const fs::path& real) {
  std::string name = real.filename().string();
  if (name.empty() || !internal::valid_utf8(name)) return true;
  DIR* dir = ::opendir(folder_of(real).c_str());
  if (dir == nullptr) return true;
  std::string prefix = name + ".vyx-backup-";
  bool found = false;
  while (dirent* e = ::readdir(dir)) {
    std::string_view entry(e->d_name);
    if (internal::valid_utf8(entry) && entry.starts_with(prefix)) found = true;
  }
  ::closedir(dir);
  return found;
}

namespace {

std::expected<Outcome, RegisterError> attempt(const fs::path& real, const Edit& edit, const Expectation& expect,
                                              const EditOptions& options, WriteReport& report) {
  auto old = read_client_file(real);
  if (!old) return std::unexpected(io_error(real, old.error()));
  bool existed_file = old->has_value();
  std::string old_text = existed_file ? **old : std::string();
  if (!internal::valid_utf8(old_text)) {
    return std::unexpected(RegisterError{RegisterError::Kind::Parse, real, {},
                                         jsonc::Error{jsonc::Error::Kind::Syntax, "not UTF-8", 1, 1, {}}});
  }
  EditResult edited = edit(old_text);
  report = WriteReport{real, std::nullopt, false, edited.existed, false};
  if (!edited.text) return std::unexpected(RegisterError{RegisterError::Kind::Parse, real, {}, edited.text.error()});
  if (!*edited.text || **edited.text == old_text) return Outcome::Done;
  const std::string& new_text = **edited.text;
  // The expected value is built from the old text, apart from the edit, so damage to other members
  // shows up as a difference.
  auto expected = expect(value_of(old_text));
  auto after = jsonc::get(new_text, {});
  if (!expected || !after || !*after || !json::equal(**after, *expected)) {
    return std::unexpected(RegisterError{RegisterError::Kind::Unverified, real, {}, {}});
  }
  // Only files that already existed get a backup, so a backup hints that the file was not created
  // here; it is then rewritten, not deleted.
  if (options.deletion_text && existed_file && new_text == *options.deletion_text && !has_backup(real)) {
    auto again = read_client_file(real);
    if (!again || !*again || **again != old_text) return Outcome::Retry;
    if (::unlink(real.c_str()) != 0) return std::unexpected(io_error(real, IoError::system(errno)));
    sync_dir(folder_of(real));
    report.changed = report.deleted = true;
    report.existed = true;
    return Outcome::Done;
  }
  fs::path folder = folder_of(real);
  if (auto made_folder = make_folder(folder); !made_folder) return std::unexpected(io_error(folder, made_folder.error()));
  unsigned mode = 0600;
  std::optional<fs::path> backup;
  if (existed_file) {
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) return std::unexpected(io_error(real, IoError::system(errno)));
    mode = st.st_mode & 07777;
    auto b = write_backup(real, old_text);
    if (!b) return std::unexpected(io_error(real, b.error()));
    backup = *b;
  }
  // Placed beside the target because rename cannot cross file systems; the process id keeps two
  // processes off one name.
  fs::path tmp = folder / ("." + file_name(real) + ".vyx-" + std::to_string(::getpid()) + ".tmp");
  if (auto w = write_temporary(tmp, new_text, mode); !w) return std::unexpected(io_error(tmp, w.error()));
  if (options.before_rename) options.before_rename();
  auto again = read_client_file(real);
  // A file missing at first must still be missing, and a failed read counts as a change.
  bool unchanged = existed_file ? (again && *again && **again == old_text) : (again && !*again);
  if (!unchanged) {
    ::unlink(tmp.c_str());
    // Left behind, this backup would make has_backup block a deletion in the next attempt.
    if (backup) ::unlink(backup->c_str());
    return Outcome::Retry;
  }
  if (::rename(tmp.c_str(), real.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(io_error(real, IoError::system(err)));
  }
  sync_dir(folder);
  report.backup = backup;
  report.changed = true;
  return Outcome::Done;
}

}  // namespace

std::expected<WriteReport, RegisterError> edit_file_or_delete(const fs::path& configured, const Edit& edit,
                                                              const Expectation& expect,
                                                              const EditOptions& options) {
  auto real = resolve_links(configured);
  if (!real) return std::unexpected(io_error(configured, real.error()));
  // Tested on the resolved path before any read, so a link at home that points elsewhere is
  // refused.
  if (!inside(*real, options.home)) {
    return std::unexpected(io_error(configured, made("leads to " + install::display(*real) +
                                                    ", outside your home folder; left unchanged")));
  }
  // Only Retry goes round again, with a fresh report; an error returns at once, and a third Retry
  // ends in Changed.
  for (int n = 0; n < 3; ++n) {
    WriteReport report;
    auto outcome = attempt(*real, edit, expect, options, report);
    if (!outcome) return std::unexpected(outcome.error());
    if (*outcome == Outcome::Done) return report;
  }
  return std::unexpected(RegisterError{RegisterError::Kind::Changed, *real, {}, {}});
}

}  // namespace pelm::mcp::reg
