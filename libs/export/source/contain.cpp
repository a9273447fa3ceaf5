/*
 * Supplies the two pieces the header's templates rely on: the text of a caught exception, and a
 * callback run on a named thread of chosen stack size.
 */
#include "export/source/contain.h"

#include <stdexcept>

#include "base/stack_thread.h"
#include "base/thread_name.h"

namespace pelm::exporter {

std::string panic_message(const std::exception_ptr& payload) {
  if (!payload) return "a panic without a message";
  try {
    std::rethrow_exception(payload);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    // Building a std::string from a null pointer is undefined, so a thrown null gets the fallback
    // text.
    return s ? std::string(s) : std::string("a panic without a message");
  } catch (...) {
    return "a panic without a message";
  }
}

namespace detail {

std::optional<std::string> run_named(std::string_view name, size_t stack_bytes, void (*body)(void*),
                                     void* ctx) {
  const std::string thread_name(name);
  const bool started = base::run_with_stack(stack_bytes, [&] {
    base::set_thread_name(thread_name);
    // The body on_thread passes catches its own exceptions into ctx.
    body(ctx);
  });
  if (!started)
    return "the system refused a thread with a stack of " + std::to_string(stack_bytes) + " bytes";
  return std::nullopt;
}

}  // namespace detail
}  // namespace pelm::exporter
