// Finding Claude Code and Codex, their versions and sign-in states, and the script with which the
// user signs in with the tool's own login in a terminal.
//
//   CliStatus s = status(ProviderKind::Codex);   // blocks up to about 16 s: call it off the UI
//   label.set_text(s.summary());                 // "Installed 0.42.0 · Signed in"
//   write_file(script_path, sign_in_script(ProviderKind::Codex, *s.path));
//
// Texts that come from the tools lose their control characters before they are shown.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "llm/models/provider_kind.h"

namespace pelm::llm {

namespace sign_in {
struct SignedIn {
  std::optional<std::string> method;  // the subscription the tool reports
  bool operator==(const SignedIn&) const = default;
};
struct NotSubscription {
  std::string how;  // "an API key", "a Console account", …
  bool operator==(const NotSubscription&) const = default;
};
struct SignedOut {
  bool operator==(const SignedOut&) const = default;
};
struct Unknown {
  std::string reason;
  bool operator==(const Unknown&) const = default;
};
}  // namespace sign_in

using SignIn = std::variant<sign_in::SignedIn, sign_in::NotSubscription, sign_in::SignedOut, sign_in::Unknown>;

struct CliStatus {
  SignIn sign_in;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> version;
  ProviderKind kind = ProviderKind::ClaudeCode;

  static CliStatus missing(ProviderKind kind);
  std::string summary() const;
  bool operator==(const CliStatus&) const = default;
};

struct QuickOutput {
  std::string out;
  bool success = false;
  std::string err;
};

struct QuickLimits {
  std::chrono::milliseconds limit{8000};
  std::chrono::milliseconds poll{20};
};

// "claude" or "codex".
std::string_view program_name(ProviderKind kind);

std::vector<std::filesystem::path> common_locations(ProviderKind kind, const std::optional<std::filesystem::path>& home);
std::optional<std::filesystem::path> locate(ProviderKind kind, const std::optional<std::string>& search_path,
                                            const std::optional<std::filesystem::path>& home);
std::optional<std::filesystem::path> locate_here(ProviderKind kind);

CliStatus status(ProviderKind kind, QuickLimits limits = {});
CliStatus status_at(ProviderKind kind, const std::filesystem::path& program, QuickLimits limits = {});

// Runs the tool briefly (standard input from /dev/null, the temporary folder as its folder, its
// API key variables removed); none when it cannot start or overruns the limit, in which case
// its whole process group is killed.
std::optional<QuickOutput> run_quick(ProviderKind kind, const std::filesystem::path& program,
                                     const std::vector<std::string>& args, QuickLimits limits = {});

SignIn parse_claude_status(bool success, std::string_view output);
SignIn parse_codex_status(bool success, std::string_view output);

// The variables removed before the tool runs.
std::vector<std::string> removed_variables(ProviderKind kind);

std::vector<std::string> sign_in_command(ProviderKind kind, const std::filesystem::path& program);
// Each argument quoted for a POSIX shell, joined by blanks.
std::string shell_line(const std::vector<std::string>& args);
std::string sign_in_script(ProviderKind kind, const std::filesystem::path& program);

}  // namespace pelm::llm
