// Runs a function on a new thread with a stack of a chosen size, and waits for it. For work that
// needs more (or must prove it needs no more) stack than a default thread has.
//
//   bool ok = pelm::base::run_with_stack(64 << 20, [&] { import_svg(text); });
#pragma once

#include <cstddef>
#include <functional>

namespace pelm::base {

// False when the thread could not be started with that stack size; `fn` then did not run.
bool run_with_stack(size_t stack_bytes, const std::function<void()>& fn);

}  // namespace pelm::base
