// A private Secret Service for tests: a dbus-daemon on a socket in a private temporary folder and
// gnome-keyring-daemon on it, its login keyring unlocked with a test password. Both are
// children of the test, stopped by pid when the object goes. Once it runs, the process's
// DBUS_SESSION_BUS_ADDRESS names its bus, so start it before anything uses the session bus
// (one per process: the session bus connection is shared).
//
//   const TestKeyring& keyring = TestKeyring::shared();
//   if (!keyring.running()) GTEST_SKIP() << keyring.why();
//   SecretServiceStore store;
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

namespace pelm::llm::testing {

class PrivateDir;

class TestKeyring {
 public:
  // The process's keyring, started on first use.
  static TestKeyring& shared();

  TestKeyring();
  TestKeyring(const TestKeyring&) = delete;
  TestKeyring& operator=(const TestKeyring&) = delete;
  ~TestKeyring();

  bool running() const { return keyring_pid_ > 0; }
  const std::string& why() const { return why_; }  // when not running
  const std::string& bus_address() const { return address_; }

  // Locks the default collection, as a timed-out session would.
  bool lock_default_collection() const;

 private:
  std::unique_ptr<PrivateDir> dir_;
  std::string address_, why_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
};

}  // namespace pelm::llm::testing
