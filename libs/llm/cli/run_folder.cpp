/*
 * Walks a path from the root one component at a time, opening each folder relative to the
 * descriptor of its parent. Each is checked through its own descriptor, so renaming a folder
 * during the walk can't swap in an unchecked one. Files are then written relative to the
 * descriptor that the walk returns.
 */
#include "llm/cli/run_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace pelm::llm::internal {
namespace {

// Reads errno, so it has to run before another call can change it.
std::string system_text() { return std::strerror(errno); }

// Why `st`, the folder `shown`, may not hold private files; empty when it may.
std::string refusal(const struct stat& st, const std::string& shown, bool leaf) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return shown + " belongs to another user";
  // The leaf's mode isn't judged because the caller sets it to 0700.
  if (leaf) return {};
  // In a sticky folder, users can't rename or remove each other's entries. So /tmp, owned by root
  // with mode 1777, passes, while a user's own 0777 folder is refused.
  const bool shared_sticky = st.st_uid == 0 && (st.st_mode & S_ISVTX);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !shared_sticky) return shown + " is writable by others";
  return {};
}

}  // namespace

std::expected<platform::Fd, std::string> open_private_folder(const std::filesystem::path& path) {
  if (!path.is_absolute()) return std::unexpected(path.string() + " is not an absolute path");
  platform::Fd cur(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!cur) return std::unexpected(system_text());
  std::vector<std::string> parts;
  for (const auto& part : path.relative_path()) {
    const std::string name = part.string();
    // Drops what a doubled or trailing slash leaves behind: "/a//b/" gives "a" and "b", so "b" is
    // still seen as the leaf.
    if (name.empty() || name == ".") continue;
    if (name == "..") return std::unexpected(path.string() + " goes up with \"..\"");
    parts.push_back(name);
  }
  std::filesystem::path shown = "/";
  for (size_t i = 0; i < parts.size(); ++i) {
    shown /= parts[i];
    const bool leaf = i + 1 == parts.size();
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    platform::Fd next(::openat(cur.get(), parts[i].c_str(), flags));
    if (!next && errno == ENOENT) {
      // EEXIST means that someone else made the folder in the meantime. The second open and the
      // checks below treat it like one that was there before.
      if (::mkdirat(cur.get(), parts[i].c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(system_text());
      next = platform::Fd(::openat(cur.get(), parts[i].c_str(), flags));
    }
    if (!next) {
      // Which of the two codes a link gives under O_NOFOLLOW with O_DIRECTORY depends on the
      // system.
      if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(shown.string() + " is a link or not a folder");
      return std::unexpected(system_text());
    }
    struct stat st{};
    if (::fstat(next.get(), &st) != 0) return std::unexpected(system_text());
    if (std::string why = refusal(st, shown.string(), leaf); !why.empty()) return std::unexpected(why);
    if (leaf && ::fchmod(next.get(), 0700) != 0) return std::unexpected(system_text());
    cur = std::move(next);
  }
  return cur;
}

std::expected<void, std::string> write_private_file(int dir, const std::string& name, std::string_view text) {
  platform::Fd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(system_text());
  while (!text.empty()) {
    // A write may take only part of the text, so the loop goes on with the rest.
    const ssize_t n = ::write(fd.get(), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(system_text());
    text.remove_prefix(size_t(n));
  }
  return {};
}

}  // namespace pelm::llm::internal
