// The application's entry point. The window and canvas are not built yet: the program says so
// and exits successfully, so that `make run` works on a fresh machine.
#include <cstdio>

#include "base/log.h"

int main() {
  pelm::base::log_line("Vyx Design 0.1.0 has no window yet; `make test` runs the libraries' tests.");
  return 0;
}
