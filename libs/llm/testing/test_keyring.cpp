/*
 * Runs a private D-Bus daemon and a GNOME keyring on it for the length of a test process. The
 * constructor starts the bus, waits for its socket, then starts the keyring and polls until the
 * secrets name has an owner; only then does it point the process's environment at the bus. If a
 * step fails, `why_` gets the reason and the keyring pid stays or becomes -1. The destructor stops
 * the children in reverse order.
 */
#include "llm/testing/test_keyring.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include <libsecret/secret.h>

#include "llm/testing/test_tls.h"

extern char** environ;

namespace pelm::llm::testing {
namespace {

// Spawns `argv` with `env`, its standard input from `input` (or /dev/null); the pid or -1.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& input) {
  int in[2];
  // Both ends are close-on-exec, so the child keeps only the copy that dup2 makes as descriptor 0.
  // If it also held the write end, it would never see the end of its input.
  if (::pipe2(in, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // These arrays borrow the strings of `argv` and `env`, and each needs a closing null pointer.
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so `argv[0]` must be a full path. It returns an error number
  // on failure, when the pid is not to be relied on.
  if (posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, a.data(), e.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  // With empty input the child still gets a pipe, which reads as ended once the write end is
  // closed below.
  if (pid > 0 && !input.empty()) [[maybe_unused]] ssize_t w = ::write(in[1], input.data(), input.size());
  ::close(in[1]);
  return pid;
}

void stop(pid_t pid) {
  // A pid of -1 or 0 would make kill signal many processes, not one child.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// True once the keyring owns its name on the bus.
bool keyring_ready(const std::string& address) {
  GError* e = nullptr;
  // A connection of its own, not GLib's shared session bus, which would otherwise be bound to an
  // address before the environment is set.
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e);
  if (!c) {
    g_error_free(e);
    return false;
  }
  GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &e);
  bool owned = false;
  if (r) {
    // GVariant stores a gboolean, which is an int, so a C++ bool cannot receive it directly.
    gboolean b = FALSE;
    g_variant_get(r, "(b)", &b);
    owned = b;
    g_variant_unref(r);
  } else {
    g_error_free(e);
  }
  g_object_unref(c);
  return owned;
}

}  // namespace

TestKeyring::TestKeyring() : dir_(new PrivateDir) {
  const std::string bus = "/usr/bin/dbus-daemon", keyring = "/usr/bin/gnome-keyring-daemon";
  if (!exists(bus) || !exists(keyring)) {
    why_ = "dbus-daemon or gnome-keyring-daemon is not installed";
    return;
  }
  const std::string d = dir_->path();
  address_ = "unix:path=" + d + "/bus";
  const std::string config = dir_->write("bus.conf",
                                         "<busconfig><type>session</type><listen>" + address_ +
                                             "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
  bus_pid_ = spawn({bus, "--config-file=" + config, "--nofork", "--nopidfile"}, {"PATH=/usr/bin:/bin"}, "");
  // Waits about a second at most, 200 steps of 5 ms, for the socket file to appear.
  for (int i = 0; i < 200 && !exists(d + "/bus"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::mkdir((d + "/run").c_str(), 0700);
  ::mkdir((d + "/data").c_str(), 0700);
  // With --unlock the daemon reads the password from standard input up to its end, so it is passed
  // without a newline.
  keyring_pid_ = spawn({keyring, "--foreground", "--unlock", "--components=secrets"},
                       {"PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + address_, "HOME=" + d,
                        "XDG_RUNTIME_DIR=" + d + "/run", "XDG_DATA_HOME=" + d + "/data",
                        "XDG_CONFIG_HOME=" + d + "/data"},
                       "test-password");
  for (int i = 0; i < 400 && !keyring_ready(address_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The loop above ends on success or after 400 tries, so the result is asked for once more.
  if (!keyring_ready(address_)) {
    why_ = "gnome-keyring-daemon did not start";
    stop(keyring_pid_);
    // Makes `running` false and keeps the destructor from signalling a pid that has already been
    // reaped. The bus runs on until then.
    keyring_pid_ = -1;
    return;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

TestKeyring& TestKeyring::shared() {
  static TestKeyring keyring;
  return keyring;
}

TestKeyring::~TestKeyring() {
  // The members go after this body, so the folder object outlives both daemons.
  stop(keyring_pid_);
  stop(bus_pid_);
}

bool TestKeyring::lock_default_collection() const {
  GError* e = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e);
  if (!c) {
    g_error_free(e);
    return false;
  }
  // Lock(objects) on the Service; the default collection's alias is resolved by the daemon.
  const char* paths[] = {"/org/freedesktop/secrets/aliases/default", nullptr};
  // "^ao" turns the null-terminated array into a list of object paths. A true result means the
  // service answered within 5 seconds; the content of the answer is not read.
  GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                            "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths),
                                            nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
  const bool ok = r != nullptr;
  if (r) g_variant_unref(r);
  if (e) g_error_free(e);
  g_object_unref(c);
  return ok;
}

}  // namespace pelm::llm::testing
