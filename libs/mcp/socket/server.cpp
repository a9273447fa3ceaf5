/*
 * Serves MCP on a Unix socket from one background thread. start_as prepares the directory, clears
 * a stale socket file, binds, and starts a thread that runs the event loop; serve accepts peers
 * there, and connection reads each one's bytes into a LineReader while the connection's writer
 * runs beside it. ServeState is touched on that thread once it runs, so stop_now posts the stop to
 * the loop and joins. The file's device and inode are remembered from the start, so that stopping
 * removes this server's own socket file and not a successor's.
 */
#include "mcp/socket/server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/thread_name.h"
#include "mcp/install/support.h"
#include "mcp/socket/conn.h"
#include "mcp/socket/line_handling.h"

namespace pelm::mcp::socket {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using stream = asio::local::stream_protocol;

namespace {

// What the accept loop and the connections share; held by their coroutines, never owning the
// event loop itself.
struct ServeState {
  ServeState(asio::io_context& io, std::shared_ptr<const Core> c, std::shared_ptr<LoopGate> g,
             uid_t peer)
      : acceptor(io), core(std::move(c)), gate(std::move(g)), uid(peer), changed(io.get_executor()) {}

  stream::acceptor acceptor;
  std::shared_ptr<const Core> core;
  std::shared_ptr<LoopGate> gate;
  uid_t uid;
  bool stopping = false;
  size_t active = 0;
  Notifier changed;  // a connection ended, or the stop came
  // Weak, so the list does not keep ended connections alive; connection prunes expired entries
  // when a new peer arrives.
  std::vector<std::weak_ptr<Conn>> conns;

  void stop() {
    if (stopping) return;
    // Set before the acceptor closes: the pending accept then fails, and serve must see a stop
    // rather than an error to retry.
    stopping = true;
    std::error_code ec;
    acceptor.close(ec);
    for (auto& weak : conns) {
      if (auto conn = weak.lock()) conn->interrupt_reading();
    }
    // serve may be waiting for a free connection slot instead of an accept, and closing the
    // acceptor would not wake it.
    changed.notify();
  }
};

// The default argument reads errno at the call. Where a close comes in between, callers save errno
// first and pass it in.
std::unexpected<IoError> os_error(int err = errno) { return std::unexpected(IoError::system(err)); }

asio::awaitable<void> connection(std::shared_ptr<ServeState> state, stream::socket socket) {
  auto conn = std::make_shared<Conn>(random_hex(4), state->core, state->gate, std::move(socket));
  std::erase_if(state->conns, [](const auto& w) { return w.expired(); });
  state->conns.push_back(conn);
  asio::co_spawn(co_await asio::this_coro::executor, conn->write_lines(), asio::detached);
  LineReader reader(state->core->limits().max_message_bytes);
  std::vector<char> buf(8192);
  // The flags are checked between reads; a read already pending is ended by interrupt_reading.
  while (!state->stopping && !conn->writer_ended()) {
    std::error_code ec;
    size_t n = co_await conn->socket().async_read_some(asio::buffer(buf),
                                                       asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::eof || (!ec && n == 0)) {
      // An unfinished last line still counts at end of input. After any other read error it is
      // dropped.
      co_await reader.finish(*conn);
      break;
    }
    if (ec) break;
    // Waits until the lines are handled, so a client that does not read its answers also stops
    // being read once the output queue is full.
    co_await reader.feed(*conn, std::string_view(buf.data(), n));
  }
  // The end of input aborts the calls still running. After that the reader gives up its share, and
  // the writer can end once the remaining tasks have released theirs.
  conn->cancel_all();
  conn->drop_sender();
  // A peer that stops reading could hold the writer up forever; after 2 seconds closing the socket
  // makes its write fail.
  if (!co_await conn->join_writer(asio::steady_timer::clock_type::now() + 2s)) {
    std::error_code ec;
    conn->socket().close(ec);
  }
}

// Asks the kernel for the peer's user id; if that fails, the peer counts as a stranger.
bool peer_is(int fd, uid_t uid) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == uid;
}

asio::awaitable<void> serve(std::shared_ptr<ServeState> state) {
  auto exec = co_await asio::this_coro::executor;
  size_t most = at_least_one(state->core->limits().max_connections);
  for (;;) {
    while (!state->stopping && state->active >= most) co_await state->changed.wait();
    if (state->stopping) break;
    std::error_code ec;
    stream::socket peer = co_await state->acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    // Checked before the error, because a stop shows up as a failed accept.
    if (state->stopping) break;
    if (ec) {
      // Without the pause, a lasting failure such as running out of file descriptors would make
      // this loop spin.
      asio::steady_timer pause(exec, 50ms);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    if (!peer_is(peer.native_handle(), state->uid)) continue;  // closed without a word
    ++state->active;
    // The handler runs however the connection ends, even by an exception, so its slot is always
    // given back.
    asio::co_spawn(exec, connection(state, std::move(peer)), [state](std::exception_ptr) {
      --state->active;
      state->changed.notify();
    });
  }
  std::error_code ec;
  state->acceptor.close(ec);
  // A little longer than the 2 seconds a connection grants its writer, so connections can normally
  // finish by themselves.
  auto deadline = asio::steady_timer::clock_type::now() + 2200ms;
  while (state->active > 0 && asio::steady_timer::clock_type::now() < deadline) {
    co_await state->changed.wait(deadline);
  }
  // Whatever outlasted the deadline is cut off, so that pending reads and writes complete with an
  // error.
  for (auto& weak : state->conns) {
    if (auto conn = weak.lock()) {
      conn->cancel_all();
      conn->socket().close(ec);
    }
  }
}

// Whether something answers at the socket path: true when a server accepts, false when the
// socket is stale (refused, or the file vanished), an error otherwise.
std::expected<bool, IoError> socket_answers(const sockaddr_un& addr) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return os_error();
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  // Saved at once, because close may overwrite errno.
  int err = errno;
  ::close(fd);
  if (rc == 0) return true;
  if (err == ECONNREFUSED || err == ENOENT) return false;
  return os_error(err);
}

std::expected<sockaddr_un, IoError> socket_address(const fs::path& path) {
  const std::string& native = path.native();
  // The C calls would stop at the NUL and act on a different, shorter path.
  if (native.find('\0') != std::string::npos) {
    return std::unexpected(IoError::made(std::errc::invalid_argument, "a NUL in the socket path"));
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Equal size is refused too, since the terminating zero needs a byte: an array of 108 holds a
  // path of at most 107. The zero itself comes from the initialised struct.
  if (native.size() >= sizeof addr.sun_path) {
    return std::unexpected(IoError::made(
        std::errc::filename_too_long,
        "the socket path " + install::display(path) + " is longer than the " +
            std::to_string(sizeof addr.sun_path - 1) + " bytes a socket address holds"));
  }
  std::memcpy(addr.sun_path, native.data(), native.size());
  return addr;
}

// Clears the way for a new socket file: nothing there, or a stale socket of this user removed.
std::expected<void, IoError> clear_stale(const fs::path& path, const sockaddr_un& addr) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link here counts as something else and is left
  // alone.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return os_error();
  }
  if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
    return std::unexpected(IoError::made(std::errc::file_exists,
                                         install::display(path) +
                                             ": something else is there (not this user's socket); left alone"));
  }
  auto answers = socket_answers(addr);
  if (!answers) return std::unexpected(answers.error());
  if (*answers) {
    return std::unexpected(IoError::made(std::errc::address_in_use,
                                         install::display(path) +
                                             ": another Vyx Design is already serving MCP here"));
  }
  // Reached only for a socket that refused the connection or has vanished, hence ENOENT is no
  // failure.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error();
  return {};
}

// Binds and listens at the path, mode 0600; the listening descriptor.
std::expected<int, IoError> bind_listener(const fs::path& path, const sockaddr_un& addr) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return os_error();
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    int err = errno;
    ::close(fd);
    return os_error(err);
  }
  struct stat st {};
  // chmod follows links, so the path is first confirmed to be a socket.
  bool is_socket = ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  // The mode is set before listen; until then connections are refused, so nobody gets in under the
  // mode that bind gave the file.
  if (!is_socket || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    int err = is_socket ? errno : ENOTSOCK;
    ::unlink(path.c_str());
    ::close(fd);
    return os_error(err);
  }
  return fd;
}

}  // namespace

struct SocketServer::Shared {
  asio::io_context io{1};  // declared first: destroyed last, after what lives on it
  std::shared_ptr<LoopGate> gate;
  std::shared_ptr<ServeState> state;
};

SocketConfig SocketConfig::defaults() { return SocketConfig{install::default_support_dir(), Limits{}}; }

std::expected<SocketServer, IoError> SocketServer::start(SocketConfig config,
                                                         std::shared_ptr<agent::api::ToolHost> host) {
  return start_as(std::move(config), std::move(host), ::geteuid());
}

std::expected<SocketServer, IoError> SocketServer::start_as(SocketConfig config,
                                                            std::shared_ptr<agent::api::ToolHost> host,
                                                            uid_t peer_uid) {
  if (!config.support_dir) {
    return std::unexpected(IoError::made(std::errc::no_such_file_or_directory,
                                         "no support directory for the MCP socket"));
  }
  std::shared_ptr<Shared> shared;
  try {
    shared = std::make_shared<Shared>();
  } catch (const std::system_error& e) {
    return std::unexpected(IoError{e.code(), {}});
  }
  // The directory must exist before anything is looked up or bound in it.
  if (auto ok = install::prepare_private_dir(*config.support_dir); !ok) return std::unexpected(ok.error());
  fs::path path = *config.support_dir / "mcp.sock";
  auto addr = socket_address(path);
  if (!addr) return std::unexpected(addr.error());
  if (auto cleared = clear_stale(path, *addr); !cleared) return std::unexpected(cleared.error());
  auto fd = bind_listener(path, *addr);
  if (!fd) return std::unexpected(fd.error());
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    int err = errno;
    ::close(*fd);
    return os_error(err);
  }
  SocketServer server;
  server.path_ = path;
  // Narrowed just as remove_ours narrows them, so both sides compare alike.
  server.dev_ = static_cast<uint32_t>(st.st_dev);
  server.ino_ = static_cast<uint64_t>(st.st_ino);
  auto core = std::make_shared<const Core>(std::move(host), random_hex(32), config.limits);
  shared->gate = std::make_shared<LoopGate>(shared->io.get_executor());
  shared->state = std::make_shared<ServeState>(shared->io, core, shared->gate, peer_uid);
  std::error_code ec;
  shared->state->acceptor.assign(stream(), *fd, ec);
  if (!ec) shared->state->acceptor.non_blocking(true, ec);
  if (ec) {
    ::close(*fd);
    remove_ours(path, server.dev_, server.ino_);
    return std::unexpected(IoError{ec, {}});
  }
  server.shared_ = shared;
  try {
    // The lambda holds Shared, not the SocketServer, so the server object can be moved while the
    // thread runs.
    server.thread_ = std::jthread([shared] {
    base::set_thread_name("mcp-socket");
    bool done = false;
    asio::co_spawn(shared->io, serve(shared->state), [&done](std::exception_ptr) { done = true; });
    // Stops as soon as serve is done; running until the loop is out of work could wait on leftover
    // tasks without limit.
    while (!done && shared->io.run_one() > 0) {
    }
    shared->io.run_for(200ms);  // leftover tasks get a moment to finish
    shared->gate->close();
    });
  } catch (const std::system_error& e) {
    remove_ours(path, server.dev_, server.ino_);
    server.shared_.reset();
    return std::unexpected(IoError{e.code(), {}});
  }
  return server;
}

// The source is left with a null shared_, which makes its destructor's stop_now return at once.
SocketServer::SocketServer(SocketServer&& other) noexcept
    : path_(std::move(other.path_)),
      dev_(other.dev_),
      ino_(other.ino_),
      shared_(std::move(other.shared_)),
      thread_(std::move(other.thread_)) {}

SocketServer& SocketServer::operator=(SocketServer&& other) noexcept {
  if (this != &other) {
    // The old server must stop and remove its file before its fields are overwritten. Assigning to
    // itself is excluded, as it would stop the running server.
    stop_now();
    path_ = std::move(other.path_);
    dev_ = other.dev_;
    ino_ = other.ino_;
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

SocketServer::~SocketServer() { stop_now(); }

reg::Launch SocketServer::launch(std::string name, fs::path executable) const {
  reg::Launch out = reg::Launch::bridge(std::move(name), std::move(executable));
  auto fallback = install::default_socket_path();
  // Compares component by component, so `/a//b` equals `/a/b`. With no default path the socket is
  // named explicitly.
  bool same = fallback && std::equal(fallback->begin(), fallback->end(), path_.begin(), path_.end());
  if (!same) {
    out.args.push_back("--socket");
    out.args.push_back(path_.native());  // raw bytes: refused when written if not UTF-8
  }
  return out;
}

void SocketServer::shutdown(SocketServer server) { server.stop_now(); }

void SocketServer::stop_now() {
  if (!shared_) return;
  if (thread_.joinable()) {
    // Runs stop on the loop thread, because ServeState has no lock. If the loop has already ended,
    // the posted work does not run and the join returns.
    asio::post(shared_->io, [state = shared_->state] { state->stop(); });
    // May take the 2200 ms that serve grants its connections plus the 200 ms for leftover tasks.
    thread_.join();
  }
  remove_ours(path_, dev_, ino_);
  // shared_ stays set, so a second call gets as far as remove_ours; the zeroed identity keeps it
  // from matching a file that another server has since put there.
  dev_ = 0;
  ino_ = 0;
}

void remove_ours(const fs::path& path, uint32_t dev, uint64_t ino) {
  struct stat st {};
  // The path is empty after a move, and the file may already be gone; both leave nothing to do.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return;
  if (S_ISSOCK(st.st_mode) && static_cast<uint32_t>(st.st_dev) == dev && static_cast<uint64_t>(st.st_ino) == ino) {
    ::unlink(path.c_str());
  }
}

}  // namespace pelm::mcp::socket
