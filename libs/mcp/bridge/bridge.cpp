/*
 * Carries bytes between the standard streams and a Unix socket with two detached threads while the
 * main thread waits for a status. The input thread gathers lines and tries to connect when one is
 * complete; until that works, lines get local answers where one is due. Once connected it forwards
 * input unparsed, and a second thread copies the socket to standard output. All three share one
 * Shared object, and the wait ends when a status is set or no thread that could set one is left.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/thread_name.h"
#include "json/read.h"
#include "json/write.h"
#include "mcp/bridge/bridge.h"
#include "mcp/core/core.h"
#include "mcp/install/support.h"
#include "mcp/internal/text.h"
#include "mcp/rpc/message.h"

namespace pelm::mcp::bridge {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PREFIX = "pelm-app mcp-bridge: ";

// Writes all bytes to a standard stream (`socket` false) or to the socket.
bool write_all(int fd, std::string_view bytes, bool socket = false) {
  while (!bytes.empty()) {
    // Either call may take fewer bytes than given, so the loop drops the n written and goes on
    // with the rest.
    ssize_t n = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                       : ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void print_error(std::string_view text) { write_all(2, std::string(text) + "\n"); }

// What the two bridge threads and the waiting main thread share.
struct Shared {
  std::mutex out_mutex;  // standard output
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<int> done;  // the status, once a thread ends the bridge
  int holders = 0;          // threads that may still end it

  bool print(std::string_view bytes) {
    // Held across the whole loop of writes, so one thread's output cannot land inside another's.
    std::lock_guard lock(out_mutex);
    return write_all(1, bytes);
  }
  void finish(int status) {
    std::lock_guard lock(mutex);
    // The first status stays; a later finish cannot overwrite it.
    if (!done) done = status;
    changed.notify_all();
  }
  void release() {
    std::lock_guard lock(mutex);
    --holders;
    changed.notify_all();
  }
};

std::string os_text(int err) { return std::generic_category().message(err); }

// Copies the socket to standard output until it ends; then ends the bridge.
void relay(std::shared_ptr<Shared> shared, int fd) {
  base::set_thread_name("mcp-bridge-out");
  std::vector<char> buf(65536);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the stream and negative a read error; both are tested before the cast to
    // size_t, where -1 would become a huge length.
    if (n <= 0 || !shared->print(std::string_view(buf.data(), static_cast<size_t>(n)))) break;
  }
  ::close(fd);
  shared->finish(0);
  shared->release();
}

// The forwarding side: owns the connection once there is one.
class Pump {
 public:
  Pump(std::shared_ptr<Shared> shared, fs::path socket, size_t max_line)
      : shared_(std::move(shared)), socket_(std::move(socket)), max_(max_line) {}

  void run();

 private:
  enum class Step { Go, Stop, Fail };
  Step take(std::string_view bytes);
  Step line_done();
  Step answer(std::string_view line);
  Step try_connect(std::string_view line, Unavailable& why);
  bool answer_value(const json::Value& value);

  std::shared_ptr<Shared> shared_;
  fs::path socket_;
  size_t max_;
  int fd_ = -1;
  bool warned_ = false;
  std::string line_;
  bool too_long_ = false;
  bool pending_ = false;
  std::string_view rest_;  // bytes after the line that connected, forwarded with it
};

void Pump::run() {
  base::set_thread_name("mcp-bridge-in");
  char buf[8192];
  Step step = Step::Go;
  for (;;) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view bytes(buf, static_cast<size_t>(n));
    step = fd_ >= 0 ? (write_all(fd_, bytes, true) ? Step::Go : Step::Stop) : take(bytes);
    if (step != Step::Go) break;
  }
  if (step == Step::Go && fd_ < 0 && pending_) step = line_done();  // a last line without a newline
  if (step == Step::Fail) {
    shared_->finish(1);
  } else if (fd_ >= 0) {
    // The application sees the end of its input; the bridge lives on until the relay ends.
    if (step == Step::Go) ::shutdown(fd_, SHUT_WR);
    ::close(fd_);
  } else {
    shared_->finish(0);
  }
  shared_->release();
}

// Collects lines while there is no connection; each complete line tries to connect.
Pump::Step Pump::take(std::string_view bytes) {
  while (!bytes.empty()) {
    if (fd_ >= 0) return write_all(fd_, bytes, true) ? Step::Go : Step::Stop;
    const void* nl = std::memchr(bytes.data(), '\n', bytes.size());
    // A piece includes its newline: for "ab\ncd" it is the 3 bytes "ab\n", and "cd" is left over.
    size_t piece = nl ? static_cast<size_t>(static_cast<const char*>(nl) - bytes.data()) + 1 : bytes.size();
    pending_ = true;
    if (!too_long_) {
      // The newline does not count: with a limit of 10, ten bytes and a newline pass and eleven do
      // not. The rest of an oversized line is then dropped up to its newline.
      if (line_.size() + piece - (nl ? 1 : 0) > max_) {
        too_long_ = true;
        line_.clear();
      } else {
        line_.append(bytes.data(), piece);
      }
    }
    bytes.remove_prefix(piece);
    if (!nl) return Step::Go;
    // A view into the caller's read buffer, good only during this call; line_done empties it
    // before returning.
    rest_ = bytes;
    Step step = line_done();
    if (step != Step::Go) return step;
    if (fd_ >= 0) return Step::Go;  // the rest went with the line
  }
  return Step::Go;
}

Pump::Step Pump::line_done() {
  pending_ = false;
  if (too_long_) {
    too_long_ = false;
    rest_ = {};
    // The id is null because an oversized line is never parsed; no connection is tried for it
    // either.
    json::Value err = rpc::error(nullptr, rpc::INVALID_REQUEST,
                                 "message larger than " + std::to_string(max_) + " bytes");
    return answer_value(err) ? Step::Go : Step::Stop;
  }
  std::string line = std::move(line_);
  line_.clear();
  Unavailable why;
  Step step = try_connect(line, why);
  rest_ = {};
  // Go with no descriptor means the application was unreachable, so the line still needs a local
  // answer.
  if (step != Step::Go || fd_ >= 0) return step;
  std::string sentence = why.message(socket_);
  if (!warned_) {
    warned_ = true;
    write_all(2, "pelm mcp-bridge: " + sentence + "\n");
  }
  auto reply = unavailable_answer(line, sentence);
  return !reply || answer_value(*reply) ? Step::Go : Step::Stop;
}

// Returns Go both when connected and when unreachable; the caller tells them apart by fd_, and why
// is filled only in the second case.
Pump::Step Pump::try_connect(std::string_view line, Unavailable& why) {
  auto connected = connect(socket_);
  if (!connected) {
    why = connected.error();
    return Step::Go;
  }
  // The relay gets its own descriptor, so each thread closes just the one it owns and neither
  // closes a number the other still uses.
  int reader = ::fcntl(*connected, F_DUPFD_CLOEXEC, 0);
  if (reader < 0) {
    why = Unavailable{Unavailable::Kind::Unusable, os_text(errno)};
    ::close(*connected);
    return Step::Go;
  }
  {
    // Counted before the thread starts, so the relay's release cannot come ahead of its own count.
    std::lock_guard lock(shared_->mutex);
    ++shared_->holders;
  }
  try {
    std::jthread(relay, shared_, reader).detach();
  } catch (const std::system_error& e) {
    shared_->release();
    ::close(reader);
    ::close(*connected);
    print_error(std::string(PREFIX) + e.what());
    return Step::Fail;
  }
  fd_ = *connected;
  // fd_ is set first so that run closes it even when a write fails. The line goes before rest_ to
  // keep the input's byte order.
  if (!write_all(fd_, line, true) || !write_all(fd_, rest_, true)) return Step::Stop;
  return Step::Go;
}

bool Pump::answer_value(const json::Value& value) {
  std::string text = json::write(value);
  text.push_back('\n');
  return shared_->print(text);
}

int run(const fs::path& socket, size_t max_line) {
  auto shared = std::make_shared<Shared>();
  shared->holders = 1;
  try {
    // Detached because it may still be blocked on standard input when the relay ends the bridge;
    // its captured copies keep Shared alive after this function returns.
    std::jthread([shared, socket, max_line] { Pump(shared, socket, max_line).run(); }).detach();
  } catch (const std::system_error& e) {
    print_error(std::string(PREFIX) + e.what());
    return 1;
  }
  std::unique_lock lock(shared->mutex);
  shared->changed.wait(lock, [&] { return shared->done || shared->holders == 0; });
  return shared->done.value_or(0);
}

// Sets any to false, with a null placeholder, for a valid message that is not a request and so
// gets no reply.
json::Value one_answer(const json::Value& value, std::string_view sentence, bool& any) {
  auto classified = rpc::classify(value);
  any = true;
  if (!classified) return rpc::error(classified.error().id, classified.error().code, classified.error().message);
  if (auto* request = std::get_if<rpc::Request>(&*classified)) {
    return rpc::error(request->id, rpc::APP_UNAVAILABLE, sentence);
  }
  any = false;
  return nullptr;
}

}  // namespace

std::string Unavailable::message(const fs::path& socket) const {
  if (kind == Kind::NotRunning) return "Vyx Design is not running — open the app and try again";
  return "Vyx Design's MCP socket " + install::display(socket) + " cannot be used: " + text;
}

std::expected<int, Unavailable> connect(const fs::path& socket) {
  using K = Unavailable::Kind;
  if (auto ok = install::check_socket(socket); !ok) {
    // A default Unavailable has kind NotRunning, so a missing file reads as an application that is
    // not open.
    if (ok.error().is(std::errc::no_such_file_or_directory)) return std::unexpected(Unavailable{});
    return std::unexpected(Unavailable{K::Unusable, ok.error().text()});
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& native = socket.native();
  // Equal length is refused too: addr starts zeroed, so a shorter path keeps a zero byte after it.
  if (native.size() >= sizeof addr.sun_path) {
    return std::unexpected(Unavailable{K::Unusable, "the path is longer than a socket address holds"});
  }
  std::memcpy(addr.sun_path, native.data(), native.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(Unavailable{K::Unusable, os_text(errno)});
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    int err = errno;
    ::close(fd);
    // A refused connection means the file exists but nothing listens behind it, which also counts
    // as not running.
    if (err == ENOENT || err == ECONNREFUSED) return std::unexpected(Unavailable{});
    return std::unexpected(Unavailable{K::Unusable, os_text(err)});
  }
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(Unavailable{K::Unusable, os_text(err)});
  }
  // Checks the serving process itself, whatever check_socket found about the file.
  if (cred.uid != ::geteuid()) {
    ::close(fd);
    return std::unexpected(Unavailable{K::Unusable, "the process serving it runs as another user"});
  }
  return fd;
}

std::optional<json::Value> unavailable_answer(std::string_view line, std::string_view sentence) {
  if (internal::is_blank(line)) return std::nullopt;
  auto value = json::read(line, 256);
  if (!value) {
    // The two failures are told apart by the start of the reader's message, so rewording it there
    // would turn this answer into a plain parse error.
    if (value.error().message.starts_with("nesting deeper than")) {
      return rpc::error(nullptr, rpc::INVALID_REQUEST, "message nested deeper than 256 levels");
    }
    return rpc::error(nullptr, rpc::PARSE_ERROR, "parse error");
  }
  bool any = false;
  if (!value->is_array()) {
    json::Value answer = one_answer(*value, sentence, any);
    return any ? std::optional(std::move(answer)) : std::nullopt;
  }
  json::Value answers = json::Value::array();
  for (const json::Value& element : *value) {
    // any is set anew for each element: a request, a notification and a malformed message in one
    // batch yield two answers.
    json::Value answer = one_answer(element, sentence, any);
    if (any) answers.push_back(std::move(answer));
  }
  return answers.empty() ? std::nullopt : std::optional(std::move(answers));
}

// SIGPIPE is ignored before any output, so writing to a closed standard output makes write_all
// return false instead of ending the process.
int main(std::span<const std::string> args) {
  ::signal(SIGPIPE, SIG_IGN);
  auto parsed = parse_args(args);
  if (!parsed) {
    print_error(std::string(PREFIX) + parsed.error() + "\n" + std::string(USAGE));
    return 2;
  }
  if (parsed->help) {
    write_all(1, std::string(USAGE) + "\n");
    return 0;
  }
  if (parsed->check) {
    write_all(1, check_line() + "\n");
    return 0;
  }
  std::optional<fs::path> socket = parsed->socket ? parsed->socket : install::default_socket_path();
  if (!socket) {
    print_error("pelm-app: no home directory to find the app's socket in; pass --socket");
    return 2;
  }
  return run(*socket, Limits{}.max_message_bytes);
}

}  // namespace pelm::mcp::bridge
