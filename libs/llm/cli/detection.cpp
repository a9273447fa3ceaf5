/*
 * Finds an agent's program, asks it for its version and sign-in state, and builds the commands for
 * signing in. `status` goes through `locate_here` to `status_at`, which runs the program twice
 * with `run_quick` and gives the second answer to the parser for that kind. The parsers return a
 * `SignIn`, which `CliStatus::summary` words for the user. The quick runs and the sign-in script
 * drop the same environment variables, listed in `removed_variables`.
 */
#include "llm/cli/detection.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "json/read.h"
#include "llm/error/redact.h"
#include "llm/internal/text.h"
#include "platform/process/child_process.h"

namespace pelm::llm {
namespace {

namespace fs = std::filesystem;
using internal::trim;

// The most bytes kept from each pipe, 1,048,576; `read_some` applies it.
constexpr size_t QUICK_CAP = 1 << 20;

// Control characters removed, so outside text cannot reshape what the user sees.
std::string printable(std::string_view text) {
  // Works byte by byte. Bytes from 0x80 up are kept, so UTF-8 letters survive, while tabs and line
  // feeds vanish: "a\tb" becomes "ab".
  std::string out;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
  return out;
}

// `stat` follows symbolic links, so a link to a program counts. One execute bit of the three is
// enough, which does not prove that this user may run the file.
bool is_executable_file(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
}

std::optional<std::string> env_var(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void read_some(int fd, std::string& into, bool& open) {
  char buf[8192];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  // An interrupted read says nothing about the pipe, so it stays open for the next round. End of
  // file and other errors close it.
  if (n < 0 && errno == EINTR) return;
  if (n <= 0) {
    open = false;
    return;
  }
  // Bytes over the cap are read and dropped rather than left in the pipe, where a full buffer
  // would block the child. With 10 bytes of room and 8192 read, 10 are appended.
  into.append(buf, size_t(std::min<size_t>(size_t(n), QUICK_CAP - std::min(QUICK_CAP, into.size()))));
}

std::string upper_first(std::string s) {
  // ASCII only, where a capital lies 32 below its small letter: "max" becomes "Max".
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 32);
  return s;
}

std::string sign_in_text(const SignIn& s) {
  if (auto* in = std::get_if<sign_in::SignedIn>(&s))
    return in->method ? "Signed in (" + upper_first(*in->method) + ")" : "Signed in";
  if (auto* ns = std::get_if<sign_in::NotSubscription>(&s)) return "Signed in with " + ns->how + ", not a subscription";
  if (std::holds_alternative<sign_in::SignedOut>(s)) return "Not signed in";
  return "Sign-in unknown (" + std::get<sign_in::Unknown>(s).reason + ")";
}

}  // namespace

std::string_view program_name(ProviderKind kind) { return kind == ProviderKind::Codex ? "codex" : "claude"; }

// The order matters, as `locate` takes the first match: folders under the home directory come
// before the system-wide ones. Without a home only the last two remain.
std::vector<fs::path> common_locations(ProviderKind kind, const std::optional<fs::path>& home) {
  const std::string name(program_name(kind));
  std::vector<fs::path> out;
  if (home) {
    out.push_back(*home / ".local/bin" / name);
    out.push_back(kind == ProviderKind::ClaudeCode ? *home / ".claude/local/claude"
                                                   : *home / ".codex/packages/standalone/current/bin/codex");
    out.push_back(*home / ".npm-global/bin" / name);
    out.push_back(*home / ".bun/bin" / name);
    out.push_back(*home / ".volta/bin" / name);
  }
  out.push_back(fs::path("/opt/homebrew/bin") / name);
  out.push_back(fs::path("/usr/local/bin") / name);
  return out;
}

// Folders of the search path are tried first, in their order, then the common locations, which
// help when the program was started with a short PATH.
std::optional<fs::path> locate(ProviderKind kind, const std::optional<std::string>& search_path,
                               const std::optional<fs::path>& home) {
  std::vector<fs::path> candidates;
  if (search_path) {
    std::string_view rest = *search_path;
    for (;;) {
      const size_t colon = rest.find(':');
      const fs::path folder(std::string(rest.substr(0, colon)));
      // Empty and relative entries are skipped, so the result does not depend on the current
      // directory: "/a::b" gives only a candidate in /a.
      if (folder.is_absolute()) candidates.push_back(folder / program_name(kind));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (fs::path& p : common_locations(kind, home)) candidates.push_back(std::move(p));
  for (const fs::path& c : candidates)
    if (is_executable_file(c)) return c;
  return std::nullopt;
}

std::optional<fs::path> locate_here(ProviderKind kind) {
  std::optional<std::string> home = env_var("HOME");
  return locate(kind, env_var("PATH"), home ? std::optional<fs::path>(*home) : std::nullopt);
}

// A variable left off this list would reach both the status commands and the shell that runs the
// sign-in script.
std::vector<std::string> removed_variables(ProviderKind kind) {
  if (kind == ProviderKind::Codex) return {"CODEX_API_KEY", "OPENAI_API_KEY"};
  return {"ANTHROPIC_API_KEY",      "ANTHROPIC_AUTH_TOKEN", "CLAUDECODE",
          "CLAUDE_CODE_ENTRYPOINT", "CLAUDE_CODE_SSE_PORT", "CLAUDE_AGENT_SDK_VERSION"};
}

// Gives nothing when the child cannot start, its state cannot be read or the limit passes. A child
// that ends in time with a failing status still gives its output, with `success` false.
std::optional<QuickOutput> run_quick(ProviderKind kind, const fs::path& program, const std::vector<std::string>& args,
                                     QuickLimits limits) {
  std::error_code ec;
  // The error code keeps a missing temporary folder from throwing. With no standard input, a child
  // that asks a question reads end of file instead of waiting for the user.
  platform::ChildSpec spec{.program = program, .args = args, .cwd = fs::temp_directory_path(ec), .null_stdin = true};
  for (std::string& name : removed_variables(kind)) spec.env.push_back({std::move(name), std::nullopt});
  auto child = platform::spawn_child(spec);
  if (!child) return std::nullopt;
  // One thread reads both pipes and watches the clock, so nothing is left behind at the kill.
  const auto start = std::chrono::steady_clock::now();
  QuickOutput out;
  bool out_open = true, err_open = true;
  for (;;) {
    // `poll` ignores a negative descriptor and leaves its `revents` at 0, so a closed pipe is not
    // read again.
    pollfd fds[2] = {{out_open ? child->out.get() : -1, POLLIN, 0}, {err_open ? child->err.get() : -1, POLLIN, 0}};
    if (out_open || err_open) ::poll(fds, 2, int(limits.poll.count()));
    if (fds[0].revents) read_some(child->out.get(), out.out, out_open);
    if (fds[1].revents) read_some(child->err.get(), out.err, err_open);
    const std::optional<bool> exited = platform::has_exited(child->pid);
    // An exit alone does not end the loop: output may still wait in the pipes, or a process the
    // child started may hold them open. In the latter case the limit ends the wait.
    if (exited == true && !out_open && !err_open) break;
    if (!exited || std::chrono::steady_clock::now() - start >= limits.limit) {
      // The child is reaped last because its process id can be reused after that, and the signal
      // could then reach a stranger's group.
      platform::signal_group(child->pid, SIGKILL);
      platform::wait_exited(child->pid);
      platform::reap(child->pid);
      return std::nullopt;
    }
    // With both pipes closed there is nothing to poll, so this sleep keeps the wait for the exit
    // from spinning.
    if (!out_open && !err_open) ::usleep(useconds_t(limits.poll.count() * 1000));
  }
  const std::optional<int> status = platform::reap(child->pid);
  // An absent status does not equal 0, so a failed reap counts as no success.
  out.success = status == 0;
  out.out = internal::valid_utf8(out.out);
  out.err = internal::valid_utf8(out.err);
  return out;
}

// The exit status matters only when the output is not a JSON object: a failure then means signed
// out, a success an unknown state. With an object, `loggedIn` decides, and a missing or false
// value means signed out.
SignIn parse_claude_status(bool success, std::string_view output) {
  auto v = json::read(trim(output));
  if (!v || !v->is_object()) {
    if (!success) return sign_in::SignedOut{};
    return sign_in::Unknown{"unreadable status"};
  }
  if (json::get_bool(*v, "loggedIn") != true) return sign_in::SignedOut{};
  const std::optional<std::string_view> method = json::get_string(*v, "authMethod");
  const std::optional<std::string_view> sub = json::get_string(*v, "subscriptionType");
  if (!method || method->empty()) return sign_in::SignedIn{sub ? std::optional(printable(*sub)) : std::nullopt};
  if (*method == "oauth" || *method == "subscription" || *method == "claude.ai")
    return sign_in::SignedIn{sub && !sub->empty() ? std::optional(printable(*sub)) : std::nullopt};
  if (*method == "apiKey" || *method == "api_key") return sign_in::NotSubscription{"an API key"};
  if (*method == "console") return sign_in::NotSubscription{"a Console account"};
  // A method not known here is shown by its own name and not taken for a subscription.
  return sign_in::NotSubscription{printable(*method)};
}

SignIn parse_codex_status(bool success, std::string_view output) {
  // The answer when no line settles the matter, or when "Logged in" comes without "using" and a
  // method.
  const SignIn undecided = success ? SignIn(sign_in::Unknown{"unreadable status"}) : SignIn(sign_in::SignedOut{});
  while (!output.empty()) {
    const size_t lf = output.find('\n');
    const std::string_view line = trim(output.substr(0, lf));
    output = lf == std::string_view::npos ? std::string_view{} : output.substr(lf + 1);
    if (line.size() < 9) continue;
    if (line.starts_with("Logged in")) {
      if (!line.starts_with("Logged in using ")) return undecided;
      std::string_view method = line.substr(16);
      // Cuts off whatever follows " - ", so "Logged in using an API key - abc" leaves "an API
      // key", and the article goes below. Only the lower-case copy is compared; the text shown
      // keeps its capitals.
      method = trim(method.substr(0, method.find(" - ")));
      std::string low(method);
      for (char& c : low) c = internal::ascii_lower(c);
      if (low == "chatgpt") return sign_in::SignedIn{};
      while (method.starts_with("an ")) method.remove_prefix(3);
      return sign_in::NotSubscription{printable(method)};
    }
    if (line.size() >= 13 && line.starts_with("Not logged in")) return sign_in::SignedOut{};
  }
  return undecided;
}

CliStatus CliStatus::missing(ProviderKind kind) {
  return CliStatus{.sign_in = sign_in::Unknown{"not installed"}, .kind = kind};
}

std::string CliStatus::summary() const {
  if (!path) return "Not installed (no `" + std::string(program_name(kind)) + "` found)";
  std::string out = "Installed";
  if (version) out += " " + *version;
  return out + " \u00b7 " + sign_in_text(sign_in);
}

CliStatus status_at(ProviderKind kind, const fs::path& program, QuickLimits limits) {
  CliStatus s{.path = program, .kind = kind};
  if (auto v = run_quick(kind, program, {"--version"}, limits); v && v->success) {
    std::string_view rest = v->out;
    // Takes the first line that is not blank once control characters are gone, so leading empty
    // lines do not hide the version. A failed version run leaves it unset, and the sign-in check
    // still follows.
    while (!rest.empty() && !s.version) {
      const size_t lf = rest.find('\n');
      const std::string line = printable(trim(rest.substr(0, lf)));
      if (!line.empty()) s.version = shorten(line, 60);
      rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    }
  }
  const bool codex = kind == ProviderKind::Codex;
  // Each run has the full limit to itself, so a program that hangs can take up to about twice that
  // time.
  auto answer = codex ? run_quick(kind, program, {"login", "status"}, limits)
                      : run_quick(kind, program, {"auth", "status", "--json"}, limits);
  if (!answer) {
    s.sign_in = sign_in::Unknown{"the status command did not answer"};
  } else {
    // Both outputs are searched for the status line. The line feed keeps the end of one from
    // joining the start of the other.
    s.sign_in = codex ? parse_codex_status(answer->success, answer->out + "\n" + answer->err)
                      : parse_claude_status(answer->success, answer->out);
  }
  return s;
}

CliStatus status(ProviderKind kind, QuickLimits limits) {
  auto found = locate_here(kind);
  return found ? status_at(kind, *found, limits) : CliStatus::missing(kind);
}

std::vector<std::string> sign_in_command(ProviderKind kind, const fs::path& program) {
  std::vector<std::string> out{internal::valid_utf8(program.string())};
  if (kind == ProviderKind::Codex) {
    out.push_back("login");
  } else {
    out.push_back("auth");
    out.push_back("login");
  }
  return out;
}

std::string shell_line(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    // An empty argument must be quoted, or it would vanish from the line.
    const bool plain = !a.empty() && a.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                         "0123456789/._-+=:@") == std::string::npos;
    if (plain) {
      out += a;
      continue;
    }
    out += '\'';
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string reopened: it's becomes 'it'\''s'.
    for (char c : a) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += '\'';
  }
  return out;
}

// The `unset` line comes before the login command, so the login starts without those variables
// even if the user's shell sets them.
std::string sign_in_script(ProviderKind kind, const fs::path& program) {
  std::string unset = "unset";
  for (const std::string& v : removed_variables(kind)) unset += " " + v;
  return "#!/bin/sh\n# Vyx Design: sign in to " + std::string(label(kind)) + " with its own login.\n" + unset + "\n" +
         shell_line(sign_in_command(kind, program)) +
         "\necho\necho 'Done? Go back to Vyx Design and press Check again in Settings.'\n";
}

}  // namespace pelm::llm
