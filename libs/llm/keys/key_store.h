// Where API keys are kept: the `KeyStore` interface, the in-memory store (for the mock agent
// and tests) and the desktop keyring's store (the Secret Service, never a plaintext file).
//
//   SecretServiceStore store;                          // service "Vyx Design"
//   store.set(KeyAccount{"anthropic"}, *key);          // item "Vyx Design API key (anthropic)"
//   auto got = store.get(KeyAccount{"anthropic"});     // absent when no key is stored
//   if (!got) show(got.error().message());             // "Keyring access was denied", …
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "llm/keys/api_key.h"
#include "platform/secrets/secret_service.h"

namespace pelm::llm {

struct KeyAccount {
  std::string name;  // "anthropic", "openrouter", "openai-compatible"
  bool operator==(const KeyAccount&) const = default;
};

inline constexpr std::string_view STORED_NOT_TEXT = "the stored key is not text";

struct KeyError {
  enum class Kind { Invalid, Denied, Unavailable, Status };
  Kind kind = Kind::Status;
  std::string reason;  // Invalid
  int32_t code = 0;    // Status
  std::string text;    // Status
  // "the key is not usable: …", "Keyring access was denied", "the keyring is not available on
  // this system", "Keyring error <code>: <message>".
  std::string message() const;
  bool operator==(const KeyError&) const = default;
};

// Callable from any thread.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  virtual std::expected<std::optional<ApiKey>, KeyError> get(const KeyAccount& account) const = 0;
  // Keeps its own copy, replacing the account's key.
  virtual std::expected<void, KeyError> set(const KeyAccount& account, const ApiKey& key) = 0;
  // True when there was a key.
  virtual std::expected<bool, KeyError> remove(const KeyAccount& account) = 0;
  // `get`, and whether a key came back; the key read is dropped (zeroed) at once.
  std::expected<bool, KeyError> has(const KeyAccount& account) const;
};

class MemoryKeyStore final : public KeyStore {
 public:
  MemoryKeyStore();
  std::expected<std::optional<ApiKey>, KeyError> get(const KeyAccount& account) const override;
  std::expected<void, KeyError> set(const KeyAccount& account, const ApiKey& key) override;
  std::expected<bool, KeyError> remove(const KeyAccount& account) override;

 private:
  struct Hash {
    uint64_t seed;
    size_t operator()(const std::string& s) const;
  };
  mutable std::mutex mu_;
  std::unordered_map<std::string, ApiKey, Hash> keys_;
};

inline constexpr std::string_view KEY_SERVICE = "Vyx Design";

// Each key is a Secret Service item of the default collection with the attributes service
// "Vyx Design" and the account, labelled "Vyx Design API key (<account>)".
class SecretServiceStore final : public KeyStore {
 public:
  SecretServiceStore();
  std::expected<std::optional<ApiKey>, KeyError> get(const KeyAccount& account) const override;
  std::expected<void, KeyError> set(const KeyAccount& account, const ApiKey& key) override;
  std::expected<bool, KeyError> remove(const KeyAccount& account) override;

 private:
  std::string service_;
  platform::Keyring keyring_;
};

}  // namespace pelm::llm
