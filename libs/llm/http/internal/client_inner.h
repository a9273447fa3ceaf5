// The shared state behind every `Client` copy and running request.
#pragma once

#include <memory>
#include <optional>

#include "llm/http/client.h"
#include "llm/http/internal/runtime.h"

namespace pelm::llm::internal {

struct ClientInner {
  // Declared first so that it goes last: the stop reaches the thread after the clients are gone.
  std::optional<RuntimeThread> thread;
  ClientConfig config;
  HttpClient http;
  HttpClient direct;
  std::shared_ptr<Runtime> runtime;
};

}  // namespace pelm::llm::internal
