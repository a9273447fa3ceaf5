#include "media/decode/row_pipe.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace pelm::media {
namespace {

constexpr uint32_t STRIP_ROWS = 8;
constexpr size_t STRIPS = 6;

Result<void> stream_in_turn(uint32_t height, const RowReader& read, RowSink& sink) {
  for (uint32_t y = 0; y < height; ++y) {
    if (auto ok = read(sink.row.data()); !ok) return ok;
    sink.push_straight(sink.row);
  }
  return {};
}

// A ring of strips handed from the reading thread to the sink. Strips go through the sink one at a
// time and in order, by whichever thread takes the oldest filled strip: normally the helper, but
// the reader too when it finds every strip full and the sink idle. So a helper thread that gets no
// processor time (a busy machine) slows nothing down: the reader then does the work in turn.
class StripRing {
 public:
  StripRing(RowSink& sink, size_t row_bytes) : sink_(sink), row_bytes_(row_bytes) {
    for (auto& s : strips_) s.resize(STRIP_ROWS * row_bytes);
  }

  // The next free strip for the reader. When all are full and the sink is idle, the reader
  // pushes the oldest strip itself; otherwise it waits for the helper to free one.
  Bytes& next_free() {
    std::unique_lock lock(mutex_);
    while (filled_ == STRIPS) {
      if (!busy_) {
        push_oldest(lock);
      } else {
        changed_.wait(lock);
      }
    }
    return strips_[(head_ + filled_) % STRIPS];
  }

  void publish(uint32_t rows) {
    {
      std::lock_guard lock(mutex_);
      rows_[(head_ + filled_) % STRIPS] = rows;
      ++filled_;
    }
    changed_.notify_all();
  }

  void finish() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }

  // The helper thread: pushes filled strips until finish() and an empty ring.
  void drain() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return (filled_ > 0 && !busy_) || (done_ && filled_ == 0); });
      if (filled_ == 0) return;
      push_oldest(lock);
    }
  }

  // After both threads are done: whether the sink failed.
  bool failed() const { return failed_; }

 private:
  // Pushes the oldest filled strip through the sink with the lock released; `busy_` keeps the
  // other thread away from the sink meanwhile, so rows reach it in order.
  void push_oldest(std::unique_lock<std::mutex>& lock) {
    busy_ = true;
    Bytes& strip = strips_[head_];
    const uint32_t rows = rows_[head_];
    lock.unlock();
    // No exception may leave the helper thread; after a failure the strips are only emptied.
    try {
      for (uint32_t r = 0; r < rows && !failed_; ++r) {
        sink_.push_straight(std::span(strip).subspan(r * row_bytes_, row_bytes_));
      }
    } catch (...) {
      failed_ = true;
    }
    lock.lock();
    head_ = (head_ + 1) % STRIPS;
    --filled_;
    busy_ = false;
    changed_.notify_all();
  }

  RowSink& sink_;
  const size_t row_bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Bytes, STRIPS> strips_;
  std::array<uint32_t, STRIPS> rows_{};
  size_t head_ = 0;
  size_t filled_ = 0;
  bool busy_ = false;    // a thread is pushing the oldest strip
  bool done_ = false;    // the reader has published its last strip
  bool failed_ = false;  // the sink threw; written only by the thread that holds `busy_`
};

}  // namespace

Result<void> stream_rows(const char* what, uint32_t height, size_t row_bytes, const RowReader& read,
                         RowSink& sink) {
  if (uint64_t{height} * (row_bytes / 4) < PIPELINE_PIXELS) {
    return stream_in_turn(height, read, sink);
  }
  std::optional<StripRing> ring_storage;
  std::jthread helper;
  try {
    StripRing& made = ring_storage.emplace(sink, row_bytes);
    helper = std::jthread([&made] { made.drain(); });
  } catch (const std::exception&) {
    // No memory for the strips or no thread: both halves run in turn instead.
    ring_storage.reset();
    return stream_in_turn(height, read, sink);
  }
  StripRing& ring = *ring_storage;
  Result<void> status;
  for (uint32_t y = 0; y < height && status;) {
    Bytes& strip = ring.next_free();
    uint32_t rows = 0;
    for (; rows < STRIP_ROWS && y < height; ++rows, ++y) {
      status = read(strip.data() + rows * row_bytes);
      if (!status) break;
    }
    ring.publish(rows);
  }
  ring.finish();
  helper.join();
  if (status && ring.failed()) return fail(std::string(what) + ": image too large");
  return status;
}

}  // namespace pelm::media
