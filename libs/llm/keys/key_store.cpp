#include "llm/keys/key_store.h"

#include "base/entropy.h"
#include "base/siphash.h"
#include "llm/internal/text.h"

namespace pelm::llm {
namespace {

KeyError from_platform(const platform::SecretError& e) {
  switch (e.kind) {
    case platform::SecretError::Kind::Denied: return KeyError{.kind = KeyError::Kind::Denied};
    case platform::SecretError::Kind::Unavailable: return KeyError{.kind = KeyError::Kind::Unavailable};
    case platform::SecretError::Kind::Status: break;
  }
  return KeyError{.kind = KeyError::Kind::Status, .code = e.code, .text = e.message.empty() ? "unknown" : e.message};
}

KeyError invalid(std::string_view reason) { return KeyError{.kind = KeyError::Kind::Invalid, .reason = std::string(reason)}; }

}  // namespace

std::string KeyError::message() const {
  switch (kind) {
    case Kind::Invalid: return "the key is not usable: " + reason;
    case Kind::Denied: return "Keyring access was denied";
    case Kind::Unavailable: return "the keyring is not available on this system";
    case Kind::Status: return "Keyring error " + std::to_string(code) + ": " + text;
  }
  return {};
}

std::expected<bool, KeyError> KeyStore::has(const KeyAccount& account) const {
  auto key = get(account);
  if (!key) return std::unexpected(key.error());
  return key->has_value();
}

size_t MemoryKeyStore::Hash::operator()(const std::string& s) const {
  return size_t(base::siphash13(seed, ~seed, {reinterpret_cast<const uint8_t*>(s.data()), s.size()}));
}

MemoryKeyStore::MemoryKeyStore() : keys_(8, Hash{base::random_u64()}) {}

std::expected<std::optional<ApiKey>, KeyError> MemoryKeyStore::get(const KeyAccount& account) const {
  std::lock_guard lock(mu_);
  auto it = keys_.find(account.name);
  if (it == keys_.end()) return std::optional<ApiKey>();
  return std::optional<ApiKey>(it->second);
}

std::expected<void, KeyError> MemoryKeyStore::set(const KeyAccount& account, const ApiKey& key) {
  std::lock_guard lock(mu_);
  keys_.insert_or_assign(account.name, key);  // the key replaced is zeroed as it goes
  return {};
}

std::expected<bool, KeyError> MemoryKeyStore::remove(const KeyAccount& account) {
  std::lock_guard lock(mu_);
  return keys_.erase(account.name) > 0;
}

SecretServiceStore::SecretServiceStore() : service_(KEY_SERVICE) {}

std::expected<std::optional<ApiKey>, KeyError> SecretServiceStore::get(const KeyAccount& account) const {
  auto got = keyring_.lookup(service_, account.name);
  if (!got) return std::unexpected(from_platform(got.error()));
  if (!*got) return std::optional<ApiKey>();
  const base::SecretText& bytes = **got;
  if (!internal::is_valid_utf8(bytes.view())) return std::unexpected(invalid(STORED_NOT_TEXT));
  auto key = ApiKey::from_text(bytes.view());
  if (!key) return std::unexpected(invalid(key.error()));
  return std::optional<ApiKey>(std::move(*key));
}

std::expected<void, KeyError> SecretServiceStore::set(const KeyAccount& account, const ApiKey& key) {
  const std::string label = service_ + " API key (" + account.name + ")";
  if (auto ok = keyring_.store(service_, account.name, label, key.text()); !ok)
    return std::unexpected(from_platform(ok.error()));
  return {};
}

std::expected<bool, KeyError> SecretServiceStore::remove(const KeyAccount& account) {
  auto removed = keyring_.remove(service_, account.name);
  if (!removed) return std::unexpected(from_platform(removed.error()));
  return *removed;
}

}  // namespace pelm::llm
