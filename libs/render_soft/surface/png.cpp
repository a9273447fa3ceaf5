/*
 * Encodes a pixmap with libpng into a temporary file beside the target and renames it into place
 * once its bytes are synced. save_png opens the file and calls encode, whose libpng callbacks pass
 * the output to a heap-allocated Sink that buffers it for the descriptor. The Sink holds two kinds
 * of failure: an errno from writing and a message from libpng. A write error does not stop the
 * encoder, so save_png looks at the Sink again after its own last flush.
 */
#include "render_soft/surface/png.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/entropy.h"

namespace pelm::soft {

namespace {

// Writes through an 8 KiB buffer to a file descriptor; remembers the first failure.
struct Sink {
  int fd = -1;
  int error = 0;
  char buf[8192];
  size_t used = 0;
  char png_error[256] = {};
  jmp_buf jump;

  // A short write advances done and the loop sends the rest; EINTR leaves error at 0 and retries.
  // used goes back to 0 even after a failure, so put finds room on its next turn.
  void flush() {
    size_t done = 0;
    while (done < used && error == 0) {
      const ssize_t n = ::write(fd, buf + done, used - done);
      if (n < 0) {
        if (errno != EINTR) error = errno;
        continue;
      }
      done += static_cast<size_t>(n);
    }
    used = 0;
  }
  // Starting empty, 10000 bytes go out as one block of 8192 while 1808 wait for a later flush.
  // Once error is set, further data is dropped.
  void put(const uint8_t* data, size_t n) {
    while (n > 0 && error == 0) {
      const size_t k = std::min(n, sizeof buf - used);
      std::memcpy(buf + used, data, k);
      used += k;
      data += k;
      n -= k;
      if (used == sizeof buf) flush();
    }
  }
};

void on_write(png_structp png, png_bytep data, png_size_t n) {
  static_cast<Sink*>(png_get_io_ptr(png))->put(data, n);
}
void on_flush(png_structp png) {
  static_cast<Sink*>(png_get_io_ptr(png))->flush();
}
// libpng does not allow this handler to return, so it copies the message and jumps back into
// encode.
void on_error(png_structp png, png_const_charp message) {
  Sink* sink = static_cast<Sink*>(png_get_error_ptr(png));
  std::snprintf(sink->png_error, sizeof sink->png_error, "%s", message);
  std::longjmp(sink->jump, 1);
}
void on_warning(png_structp, png_const_charp) {}

// Encodes into the sink; false after a libpng error. Only plain values live in this frame, so
// the jump back out of libpng skips no destructor.
bool encode(Sink& sink, const raster::Pixmap& pm, const png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (!png) {
    std::snprintf(sink.png_error, sizeof sink.png_error, "cannot start the PNG encoder");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Both pointers are assigned before setjmp and not changed between it and a jump, so this branch
  // can still rely on their values.
  if (setjmp(sink.jump)) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // Raised only here because on_error needs the jump buffer that setjmp has just filled.
  if (!info) png_error(png, "cannot start the PNG encoder");
  png_set_write_fn(png, &sink, on_write, on_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(pm.width()),
               static_cast<png_uint_32>(pm.height()), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// "/tmp/x/frame.png" becomes "/tmp/x/.frame.png." plus 16 hex digits and ".tmp". Staying in the
// target's directory matters because rename cannot cross file systems.
std::string temp_sibling(const std::string& path) {
  static const char* HEX = "0123456789abcdef";
  uint64_t r = base::random_u64();
  std::string suffix(16, '0');
  for (char& c : suffix) {
    c = HEX[r & 15];
    r >>= 4;
  }
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + name + "." + suffix + ".tmp";
}

std::unexpected<std::string> failure(const std::string& path, const std::string& text) {
  return std::unexpected(path + ": " + text);
}

}  // namespace

std::expected<void, std::string> save_png(const std::string& path,
                                          const raster::Pixmap& pixmap) try {
  // Everything that allocates happens before the file exists, so no failure leaves it behind.
  const std::string temp = temp_sibling(path);
  auto sink = std::make_unique<Sink>();
  std::vector<png_bytep> rows(static_cast<size_t>(pixmap.height()));
  for (int32_t y = 0; y < pixmap.height(); ++y) {
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(pixmap.row(y).data());
  }
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return failure(path, std::strerror(errno));
  sink->fd = fd;
  const bool encoded = encode(*sink, pixmap, rows.data());
  if (encoded) sink->flush();
  int error = sink->error;
  // Syncing before the rename keeps the target's name from pointing at data that has not reached
  // the disk.
  if (encoded && error == 0 && ::fsync(fd) != 0) error = errno;
  // The descriptor is closed on every outcome, but an earlier error is kept as the one to report.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (encoded && error == 0 && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (!encoded || error != 0) {
    ::unlink(temp.c_str());
    return failure(path, encoded ? std::strerror(error) : std::string(sink->png_error));
  }
  return {};
} catch (const std::bad_alloc&) {
  return failure(path, std::strerror(ENOMEM));
}

}  // namespace pelm::soft
