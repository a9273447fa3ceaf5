// Secrets kept by the desktop's Secret Service (gnome-keyring, KWallet's bridge, …) through
// libsecret: one item per (service, account), in the default collection. Values come back in a
// `SecretText`; what libsecret hands out is released with its own wiping calls.
//
//   Keyring keyring;                                 // the session bus of this desktop
//   keyring.store("Vyx Design", "anthropic", "Vyx Design API key (anthropic)", key.view());
//   auto got = keyring.lookup("Vyx Design", "anthropic");   // nothing when there is no item
//
// A locked item or collection is unlocked through the service's prompt; when the prompt cannot
// be shown or is dismissed, the result is `Denied`, never "no item". Without a reachable
// Secret Service the result is `Unavailable`. Calls block; keep them off the interface thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/secret_text.h"

namespace pelm::platform {

struct SecretError {
  enum class Kind { Denied, Unavailable, Status };
  Kind kind = Kind::Status;
  int code = 0;
  std::string message;
};

// Talks to the Secret Service on the session bus (DBUS_SESSION_BUS_ADDRESS).
class Keyring {
 public:

  std::expected<std::optional<base::SecretText>, SecretError> lookup(std::string_view service,
                                                                     std::string_view account) const;
  // Stores or replaces the item's value.
  std::expected<void, SecretError> store(std::string_view service, std::string_view account, std::string_view label,
                                         std::string_view value) const;
  // True when an item was removed.
  std::expected<bool, SecretError> remove(std::string_view service, std::string_view account) const;
};

}  // namespace pelm::platform
