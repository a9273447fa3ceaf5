/*
 * Runs one shared contract check against the in-memory store and the Secret Service store, then
 * tests what only the keyring can produce. Failures reach the assertions as message text or as an
 * error kind, so a stored item that is unusable, locked or out of reach is told apart from a key
 * that was never stored. The keyring tests share one test keyring and are skipped when it is not
 * running; the locked and bus-less cases run in child processes because they alter the whole
 * session.
 */
#include "llm/keys/key_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <libsecret/secret.h>

#include "llm/testing/test_keyring.h"
#include "platform/secrets/secret_service.h"

namespace pelm::llm {
namespace {

// `text` must pass the key rules (one line, no spaces), as the result is dereferenced unchecked.
ApiKey key(const char* text) { return *ApiKey::create(text); }

const KeyAccount ANTHROPIC{"anthropic"};
const KeyAccount OPENROUTER{"openrouter"};

// The stored key's text, "none" without one, "error: …" on failure.
std::string read(const KeyStore& store, const KeyAccount& account) {
  auto got = store.get(account);
  if (!got) return "error: " + got.error().message();
  return *got ? std::string((*got)->text()) : "none";
}

// The behaviour both stores share.
void check_store(KeyStore& store) {
  // The account must be empty on entry. On return the anthropic key is gone and the openrouter one
  // remains.
  EXPECT_EQ(read(store, ANTHROPIC), "none");
  // Compares the whole expected with a bool, so an error fails the check instead of passing as
  // false.
  EXPECT_EQ(store.has(ANTHROPIC), false);
  ASSERT_TRUE(store.set(ANTHROPIC, key("sk-first-0123456789")));
  ASSERT_TRUE(store.set(ANTHROPIC, key("sk-second-0123456789")));  // replaces
  ASSERT_TRUE(store.set(OPENROUTER, key("sk-or-0123456789")));
  EXPECT_EQ(read(store, ANTHROPIC), "sk-second-0123456789");
  EXPECT_EQ(read(store, OPENROUTER), "sk-or-0123456789");
  EXPECT_EQ(store.has(ANTHROPIC), true);
  EXPECT_EQ(store.remove(ANTHROPIC), true);
  EXPECT_EQ(store.remove(ANTHROPIC), false);  // twice: false, not an error
  EXPECT_EQ(store.has(ANTHROPIC), false);
  EXPECT_EQ(store.has(OPENROUTER), true);
}

TEST(MemoryKeyStore, StoresReplacesAndDeletes) {
  MemoryKeyStore store;
  check_store(store);
}

TEST(KeyError, Messages) {
  // The extra parentheses stop the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((KeyError{.kind = KeyError::Kind::Invalid, .reason = "a key is one line of text without spaces"}.message()),
            "the key is not usable: a key is one line of text without spaces");
  EXPECT_EQ(KeyError{.kind = KeyError::Kind::Denied}.message(), "Keyring access was denied");
  EXPECT_EQ(KeyError{.kind = KeyError::Kind::Unavailable}.message(), "the keyring is not available on this system");
  EXPECT_EQ((KeyError{.kind = KeyError::Kind::Status, .code = 4, .text = "boom"}.message()), "Keyring error 4: boom");
}

class SecretServiceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (!keyring_.running()) GTEST_SKIP() << keyring_.why();
  }
  testing::TestKeyring& keyring_ = testing::TestKeyring::shared();
};

TEST_F(SecretServiceStoreTest, StoresReplacesReadsAndDeletes) {
  SecretServiceStore store;
  check_store(store);
}

TEST_F(SecretServiceStoreTest, ItemsThatAreNotKeysReadAsInvalidNotMissing) {
  platform::Keyring raw;
  // Written through the raw keyring because `ApiKey` would refuse both values. The bytes FF FE are
  // not UTF-8, so this item fails as text; the next is valid text but breaks the one-line rule,
  // hence the two different reasons.
  ASSERT_TRUE(raw.store(KEY_SERVICE, "anthropic", "Vyx Design API key (anthropic)", "sk-\xff\xfe-bytes"));
  ASSERT_TRUE(raw.store(KEY_SERVICE, "openrouter", "Vyx Design API key (openrouter)", "sk-line\nbreak"));
  SecretServiceStore store;
  auto a = store.get(ANTHROPIC);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(), "the key is not usable: the stored key is not text");
  auto b = store.get(OPENROUTER);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message(), "the key is not usable: a key is one line of text without spaces");
}

// Each in a process of its own: a locked keyring, and a session with no bus at all.
TEST(SecretServiceStoreDeathTest, ALockedKeyringIsDeniedNeverMissing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code names the step that failed: 3 no keyring, 4 set, 5 lock, 6 a result other than
  // Denied.
  EXPECT_EXIT(
      {
        testing::TestKeyring& keyring = testing::TestKeyring::shared();
        if (!keyring.running()) std::exit(3);
        SecretServiceStore store;
        if (!store.set(ANTHROPIC, key("sk-locked-0123456789"))) std::exit(4);
        if (!keyring.lock_default_collection()) std::exit(5);
        auto got = store.get(ANTHROPIC);
        std::exit(!got && got.error().kind == KeyError::Kind::Denied ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SecretServiceStoreDeathTest, NoBusIsUnavailable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The bus address is replaced before the store is built, and only in the child, so other tests
  // keep their session.
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelm-test-bus", 1);
        SecretServiceStore store;
        auto got = store.get(ANTHROPIC);
        const bool a = !got && got.error().kind == KeyError::Kind::Unavailable;
        auto set = store.set(ANTHROPIC, key("sk-0123456789"));
        const bool b = !set && set.error().kind == KeyError::Kind::Unavailable;
        std::exit(a && b ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pelm::llm
