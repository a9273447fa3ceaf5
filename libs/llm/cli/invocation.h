// What to run for one command-line agent turn, as an agent's invocation builder makes it and
// `process::spawn` (runner.h) consumes it.
//
//   Invocation inv{.program = "/usr/local/bin/claude", .args = {"-p"}, .cwd = run_folder,
//                  .env = {{"ANTHROPIC_API_KEY", std::nullopt}}, .stdin_text = prompt};
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/child_process.h"

namespace pelm::llm {

struct RunFile {
  std::filesystem::path path;
  std::string text;
};

struct Invocation {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path cwd;
  std::vector<platform::EnvEdit> env;  // applied in order; no value removes the variable
  std::vector<RunFile> files;          // written, 0600, before the start
  std::string stdin_text;
  bool keep_stdin_open = false;  // until the run's result arrives
};

}  // namespace pelm::llm
