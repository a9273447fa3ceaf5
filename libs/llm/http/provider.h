// The interface of a streaming model back-end: what kind it is, and one streamed answer per
// request. Providers are built once per provider choice, never changed afterwards, and shared.
//
//   std::shared_ptr<const Provider> p = Anthropic::create(client, std::move(key));
//   ChatStream s = p->stream(std::move(request));   // never fails directly
#pragma once

#include <memory>

#include "llm/chat/request.h"
#include "llm/http/chat_stream.h"
#include "llm/models/provider_kind.h"

namespace pelm::llm {

class Provider {
 public:
  virtual ~Provider() = default;
  virtual ProviderKind kind() const = 0;
  // A refused request gives a stream whose only item is the error.
  virtual ChatStream stream(ChatRequest request) const = 0;
};

using ProviderRef = std::shared_ptr<const Provider>;

}  // namespace pelm::llm
