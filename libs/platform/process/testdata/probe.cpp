// A child for the process tests. "report" prints what the child was given: its open descriptors,
// its ignored and blocked signals, whether it leads its process group, its folder and its
// environment. "exit N" exits with N at once.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
  if (argc < 2 || std::strcmp(argv[1], "report") != 0) return 64;
  DIR* dir = opendir("/proc/self/fd");
  std::string fds;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.' || std::atoi(e->d_name) == dirfd(dir)) continue;
    fds += std::string(" ") + e->d_name;
  }
  closedir(dir);
  std::printf("fds%s\n", fds.c_str());
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigIgn:") || line.starts_with("SigBlk:")) std::printf("%s\n", line.c_str());
  std::printf("leader %d\n", getpgrp() == getpid() ? 1 : 0);
  char cwd[4096];
  std::printf("cwd %s\n", getcwd(cwd, sizeof cwd));
  for (char** e = environ; *e; ++e) std::printf("env %s\n", *e);
  return 0;
}
