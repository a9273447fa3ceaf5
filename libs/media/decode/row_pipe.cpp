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
constexpr size_t STRIPS = 4;

Result<void> stream_in_turn(uint32_t height, const RowReader& read, RowSink& sink) {
  for (uint32_t y = 0; y < height; ++y) {
    if (auto ok = read(sink.row.data()); !ok) return ok;
    sink.push_straight(sink.row);
  }
  return {};
}

// A ring of strips handed from the reading thread to the sink's thread.
class StripRing {
 public:
  explicit StripRing(size_t strip_bytes) {
    for (auto& s : strips_) s.resize(strip_bytes);
  }

  // The next free strip for the reader, waiting while all are full.
  Bytes& next_free() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return filled_ < STRIPS; });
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

  // Runs on the sink's thread: every published strip in order, until finish().
  void drain(RowSink& sink, size_t row_bytes) {
    for (;;) {
      uint32_t rows = 0;
      Bytes* strip = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return filled_ > 0 || done_; });
        if (filled_ == 0) return;
        strip = &strips_[head_];
        rows = rows_[head_];
      }
      // No exception may leave the helper thread; after a failure the strips are only emptied.
      try {
        for (uint32_t r = 0; r < rows && !failed_; ++r) {
          sink.push_straight(std::span(*strip).subspan(r * row_bytes, row_bytes));
        }
      } catch (...) {
        failed_ = true;
      }
      {
        std::lock_guard lock(mutex_);
        head_ = (head_ + 1) % STRIPS;
        --filled_;
      }
      changed_.notify_all();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Bytes, STRIPS> strips_;
  std::array<uint32_t, STRIPS> rows_{};
  size_t head_ = 0;
  size_t filled_ = 0;
  bool done_ = false;

 public:
  bool failed_ = false;  // written by the helper thread only, read after it is joined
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
    StripRing& made = ring_storage.emplace(STRIP_ROWS * row_bytes);
    helper = std::jthread([&made, &sink, row_bytes] { made.drain(sink, row_bytes); });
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
  if (status && ring.failed_) return fail(std::string(what) + ": image too large");
  return status;
}

}  // namespace pelm::media
