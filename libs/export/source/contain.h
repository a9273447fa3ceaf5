// The guard every export entry runs under, and the scoped thread the CPU road renders on.
// `contain` turns anything thrown inside into ExportError::Render "{label} panicked: {message}",
// so no exception ever leaves an export entry. `on_thread` runs a function on a named thread
// with a chosen stack size and waits for it.
//
//   auto r = contain("svg export", [&]() -> std::expected<Exported, ExportError> { ... });
//   auto px = on_thread("render-soft", 64 << 20, [&] { return render(); });
#pragma once

#include <cstddef>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "export/source/export_error.h"

namespace pelm::exporter {

// The text of a caught exception: its what() for standard exceptions, the string itself for a
// thrown string, else "a panic without a message".
std::string panic_message(const std::exception_ptr& payload);

// Runs `f` (which returns std::expected<T, ExportError>); an exception becomes
// ExportError::Render with "{label} panicked: {message}".
template <class F>
auto contain(std::string_view label, F&& f) noexcept -> std::invoke_result_t<F> {
  try {
    return f();
  } catch (...) {
    std::string text = std::string(label) + " panicked: " + panic_message(std::current_exception());
    try {
      return std::unexpected(ExportError(ExportError::Render{std::move(text)}));
    } catch (...) {
      std::terminate();  // only when even the error cannot be allocated
    }
  }
}

namespace detail {
// Starts a thread named `name` with `stack_bytes` of stack, runs `body` on it and joins it.
// Empty on success; else the system's reason the thread could not start.
std::optional<std::string> run_named(std::string_view name, size_t stack_bytes, void (*body)(void*),
                                     void* ctx);
}  // namespace detail

// Runs `f` on a scoped thread and returns its value. A thread that cannot start gives
// ExportError::Render "{name}: cannot start its thread: {reason}"; an exception thrown by `f`
// gives ExportError::Render "{name} panicked: {message}".
template <class F>
auto on_thread(std::string_view name, size_t stack_bytes, F&& f)
    -> std::expected<std::invoke_result_t<F>, ExportError> {
  using T = std::invoke_result_t<F>;
  struct Ctx {
    F* f;
    std::optional<T> value;
    std::exception_ptr error;
  } ctx{&f, std::nullopt, nullptr};
  auto body = [](void* p) {
    Ctx& c = *static_cast<Ctx*>(p);
    try {
      c.value.emplace((*c.f)());
    } catch (...) {
      c.error = std::current_exception();
    }
  };
  std::optional<std::string> failed = detail::run_named(name, stack_bytes, body, &ctx);
  if (failed)
    return std::unexpected(
        ExportError::Render{std::string(name) + ": cannot start its thread: " + *failed});
  if (ctx.error || !ctx.value)
    return std::unexpected(
        ExportError::Render{std::string(name) + " panicked: " + panic_message(ctx.error)});
  return std::move(*ctx.value);
}

}  // namespace pelm::exporter
