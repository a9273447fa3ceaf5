/*
 * Exercises the channel under racing threads, at its limits and when either side closes. The
 * threaded tests join their threads before reading what those threads wrote, and the callback
 * tests run on one thread, where a callback has finished by the time the call that caused it
 * returns. Several tests move the sender into a short-lived block, because the receiver sees the
 * end only when the last sender is gone.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pelm::base {
namespace {

using namespace std::chrono_literals;

TEST(Channel, SendersRaceAndEveryItemArrivesOnceInEachSendersOrder) {
  constexpr int SENDERS = 8, EACH = 5000;
  // Fewer slots than senders, so that senders run into a full channel.
  auto [tx, rx] = make_channel<std::pair<int, int>>({.capacity = 7});
  std::vector<std::jthread> threads;
  for (int s = 0; s < SENDERS; ++s)
    threads.emplace_back([s, tx = tx]() mutable {
      for (int i = 0; i < EACH; ++i) {
        std::pair<int, int> item{s, i};
        // Odd items poll and even ones block, mixing both paths in one sender. The retry may reuse
        // the item because a refused try_send does not move from it.
        if (i % 2) {
          while (tx.try_send(item) != SendStatus::Sent) std::this_thread::yield();
        } else {
          ASSERT_TRUE(tx.send(item));
        }
      }
    });
  { Sender<std::pair<int, int>> drop = std::move(tx); }  // only the threads' copies stay open
  std::vector<int> next(SENDERS, 0);
  int count = 0;
  // Ends once the threads have finished and their sender copies are destroyed; a sender still held
  // here would keep it waiting forever.
  while (auto item = rx.recv()) {
    // One counter per sender catches a lost, repeated or reordered item; the order between senders
    // is left open.
    ASSERT_EQ(item->second, next[item->first]) << "sender " << item->first;
    ++next[item->first];
    ++count;
    EXPECT_LE(rx.size(), 7u);
  }
  EXPECT_EQ(count, SENDERS * EACH);
}

TEST(Channel, CapacityInItemsAndInWeight) {
  auto [tx, rx] = make_channel<std::string>({.capacity = 3, .max_weight = 10});
  std::string a = "a", b = "b", c = "c", big = "big";
  EXPECT_EQ(tx.try_send(a, 6), SendStatus::Sent);
  EXPECT_EQ(tx.try_send(b, 5), SendStatus::Full);  // 11 > 10
  EXPECT_EQ(b, "b");                               // not moved from
  // 6 + 4 = 10 reaches the weight limit exactly and still fits.
  EXPECT_EQ(tx.try_send(b, 4), SendStatus::Sent);
  EXPECT_EQ(tx.try_send(c, 0), SendStatus::Sent);
  std::string d = "d";
  EXPECT_EQ(tx.try_send(d, 0), SendStatus::Full);  // 3 items
  while (rx.try_recv()) {
  }
  // Heavier than the whole limit: taken only into an empty channel.
  EXPECT_EQ(tx.try_send(big, 50), SendStatus::Sent);
  // One item is queued, so the count allows more, but the weight of 50 is already past 10.
  EXPECT_EQ(tx.try_send(d, 1), SendStatus::Full);
  EXPECT_EQ(rx.try_recv(), "big");
  EXPECT_EQ(tx.try_send(d, 1), SendStatus::Sent);
}

TEST(Channel, ClosingWakesEveryWaiter) {
  // Blocked senders wake with failure when the receiver goes.
  {
    auto [tx, rx] = make_channel<int>({.capacity = 1});
    ASSERT_TRUE(tx.send(0));
    std::atomic<int> failed{0};
    std::vector<std::jthread> senders;
    for (int i = 0; i < 4; ++i)
      senders.emplace_back([&failed, tx = tx]() mutable { failed += tx.send(1) ? 0 : 1; });
    // Gives the senders time to block. One that starts late finds the channel closed and fails
    // too, so the count does not depend on timing.
    std::this_thread::sleep_for(20ms);
    rx.close();
    // Destroying the jthreads joins them, so the counter is final when it is read.
    senders.clear();
    EXPECT_EQ(failed, 4);
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(2));
  }
  // A blocked receiver wakes when a sender closes; what was queued still drains.
  {
    auto [tx, rx] = make_channel<int>({.capacity = 4});
    std::optional<int> first, second;
    std::jthread receiver([&, rx = std::move(rx)]() mutable {
      first = rx.recv();
      second = rx.recv();
    });
    ASSERT_TRUE(tx.send(5));
    std::this_thread::sleep_for(20ms);
    Sender<int> other = tx;
    // Closing through one copy closes the sending side for all, so the original sender fails
    // below.
    other.close();
    receiver.join();
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, std::nullopt);
    EXPECT_FALSE(tx.send(6));
  }
}

TEST(Channel, ReadinessCallbackOnEveryItemAndAtTheEnd) {
  auto [tx, rx] = make_channel<int>({.capacity = 8});
  std::atomic<int> calls{0};
  rx.set_on_ready([&] { ++calls; });
  tx.send(1);
  std::vector<int> items{2, 3, 4};
  auto rest = tx.try_send_range(items.begin(), items.end(), [](int) { return size_t{0}; });
  EXPECT_EQ(rest, items.end());
  EXPECT_EQ(calls, 2);  // one per send call, however many items it carried
  { Sender<int> gone = std::move(tx); }
  // The third call comes from the last sender going away.
  EXPECT_EQ(calls, 3);
  RecvStatus status{};
  // The queued items outlive their sender, and Closed is reported only after they are drained.
  for (int want : {1, 2, 3, 4}) EXPECT_EQ(rx.try_recv(&status), want);
  EXPECT_EQ(rx.try_recv(&status), std::nullopt);
  EXPECT_EQ(status, RecvStatus::Closed);
}

TEST(Channel, RoomNotificationIsOneShotAndNeverMissed) {
  auto [tx, rx] = make_channel<int>({.capacity = 1});
  std::atomic<int> calls{0};
  tx.set_on_room([&] { ++calls; });
  EXPECT_FALSE(tx.notify_when_room());  // there is room: nothing armed
  int v = 1;
  ASSERT_EQ(tx.try_send(v), SendStatus::Sent);
  EXPECT_TRUE(tx.notify_when_room());
  rx.try_recv();
  // The channel is already empty, so nothing is popped and no callback runs.
  rx.try_recv();
  EXPECT_EQ(calls, 1);
  // Armed while full, then the receiver goes: the sender is woken to see the close.
  ASSERT_EQ(tx.try_send(v), SendStatus::Sent);
  // Taking the item disarmed the callback, so it has to be armed again.
  EXPECT_TRUE(tx.notify_when_room());
  rx.close();
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(tx.notify_when_room());
  RecvStatus status{};
  EXPECT_EQ(rx.try_recv(&status), std::nullopt);
  EXPECT_EQ(status, RecvStatus::Closed);
}

}  // namespace
}  // namespace pelm::base
