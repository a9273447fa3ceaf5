// Worker results against a scene that keeps changing: three worker threads with their own font
// sets and logs answer layout and paths jobs while the render side upserts, deletes, clears and
// withdraws jobs; a result is accepted exactly when its node still waits for it. Also the deep
// trees that must never be walked by recursion.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <variant>

#include "base/stack_thread.h"
#include "engine/log/log.h"
#include "engine/paths/element_paths.h"
#include "engine/scene/scene.h"
#include "engine/testing/scene_checks.h"

namespace pelm::engine {
namespace {

using namespace testing;
using K = doc::ElementKindCases;

// Makes a short text that still goes to a worker, because it has one span more than the inline
// limit. `n` changes both the content and the x position, so successive upserts of one id carry
// different payloads.
ElementPayload long_text(uint32_t n) {
  doc::TextStyle style;
  style.content = "abc def " + std::to_string(n);
  ElementPayload p = frame(n, 0);
  p.kind = K::Text{doc::Box<doc::TextStyle>(style)};
  p.text_box = doc::delta::TextBox{};
  p.spans.resize(Scene::INLINE_TEXT_SPANS + 1);  // sent to a worker
  // Each span covers one byte of the first eight, so every range stays inside the nine or more
  // bytes of content: span 9 covers 1 to 2, span 15 covers 7 to 8.
  for (size_t i = 0; i < p.spans.size(); ++i) p.spans[i].range = std::pair<uint32_t, uint32_t>(i % 8, i % 8 + 1);
  return p;
}

// Makes a network whose 20001 nodes are meant to queue a paths job instead of being built inside
// the upsert. `n` shifts both the frame and the y of the points, so the values 0 to 2 give three
// different networks.
ElementPayload heavy_vector(uint32_t n) {
  doc::VectorNetwork net;
  for (uint32_t i = 0; i < 20001; ++i) net.nodes.push_back(doc::VNode{i, double(i % 7), double(n % 5), {}, {}});
  ElementPayload p = frame(n, 0);
  p.kind = K::Vector{doc::Box<doc::VectorNetwork>(std::move(net))};
  return p;
}

// `text` tells which of the two job members is filled; the other stays default-built. The serial
// follows the job through both queues, so answers can be counted however the threads interleave.
struct Job {
  uint64_t serial = 0;
  bool text = false;
  LayoutJob layout;
  PathsJob paths;
};

// Repeats the job's slot and version, because these two are what the scene matches a result
// against. When `ok` is false both result members are empty and the answer must go to a drop call.
struct Answer {
  uint64_t serial = 0;
  bool text = false;
  uint32_t slot = 0;
  uint64_t version = 0;
  bool ok = false;  // false: skipped or failed
  std::optional<TextLook> look;
  std::shared_ptr<const PathLook> path_look;
};

// Carries values between the render side and the workers in first-in, first-out order. `m_` guards
// `q_`, and a value is moved out under the lock, so each pushed value reaches exactly one taker.
template <class T>
class Queue {
 public:
  void push(T v) {
    {
      std::lock_guard lock(m_);
      q_.push_back(std::move(v));
    }
    // The lock is already released here, so the woken thread does not have to wait for this one to
    // let go of it.
    cv_.notify_one();
  }
  std::optional<T> pop_wait(const std::atomic<bool>& stop) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return !q_.empty() || stop.load(); });
    // An empty queue at this point means that stop was set. While values remain they are still
    // handed out after stop, so every job sent gets its answer before the workers end.
    if (q_.empty()) return std::nullopt;
    T v = std::move(q_.front());
    q_.pop_front();
    return v;
  }
  // Returns at once when nothing is queued, so the render loop can take the finished answers
  // between two deltas without waiting for slow jobs.
  std::optional<T> try_pop() {
    std::lock_guard lock(m_);
    if (q_.empty()) return std::nullopt;
    T v = std::move(q_.front());
    q_.pop_front();
    return v;
  }
  void wake() { cv_.notify_all(); }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<T> q_;
};

// Runs on a worker thread and touches only the shared constant payload and that worker's own fonts
// and log. Nothing here reads the scene, which the render side may be changing meanwhile.
Answer work(const Job& job, text::fonts::Fonts& fonts, Log& log) {
  if (job.text) {
    const auto& style = *job.layout.payload->kind.get_if<K::Text>()->style;
    return Answer{job.serial, true, job.layout.slot, job.layout.version, true,
                  TextLook::create(*job.layout.payload, style, fonts, log), nullptr};
  }
  // An expired token means that the node no longer waits for these paths, so the costly build is
  // skipped and the job is still answered, as not ok.
  std::shared_ptr<PathsToken> token = job.paths.token.lock();
  if (!token) return Answer{job.serial, false, job.paths.slot, job.paths.version, false, {}, nullptr};
  return Answer{job.serial, false, job.paths.slot, job.paths.version, true, std::nullopt,
                element_paths(*job.paths.payload, log)};
}

// The test's own statement of when a result counts: the slot is live, the look still has the job's
// version, and the matching flag is set.
bool awaited(const Scene& s, uint32_t slot, uint64_t version, bool text) {
  const Node* n = s.node(slot);
  return n && n->look.version == version && (text ? n->look.text_pending : n->look.paths_pending);
}

TEST(SceneJobs, ResultsLandOnlyWhereTheyBelongAndEveryJobAnswersOnce) {
  Scene scene;
  Log log;
  Queue<Job> jobs;
  Queue<Answer> answers;
  std::atomic<bool> stop{false};
  std::vector<std::jthread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&] {
      // Fonts and log are passed to `work` as mutable references, so sharing one set between the
      // three threads would be a data race.
      text::fonts::Fonts fonts = text::fonts::Fonts::bundled();
      Log own;
      while (std::optional<Job> job = jobs.pop_wait(stop)) answers.push(work(*job, fonts, own));
    });
  }
  // Only the render side draws from this generator, so it needs no lock.
  std::mt19937_64 rng(70);
  std::map<uint64_t, int> answered;
  uint64_t serial = 0, accepted = 0;
  auto deliver = [&](const Answer& a) {
    ++answered[a.serial];
    // Must be read before the scene is called, because an accepted result clears the very flag it
    // looks at.
    const bool expect = awaited(scene, a.slot, a.version, a.text);
    bool got = false;
    if (a.text) got = a.ok ? scene.set_text(a.slot, a.version, *a.look) : scene.drop_text(a.slot, a.version);
    else got = a.ok ? scene.set_paths(a.slot, a.version, a.path_look) : scene.drop_paths(a.slot, a.version);
    EXPECT_EQ(got, expect);
    accepted += got;
  };
  std::map<uint64_t, int> expected;
  // Sends the queued jobs; some are withdrawn (answered as skipped at once) and some text jobs
  // are sent twice, so their result comes back repeated.
  auto send_jobs = [&] {
    // The exchange empties the scene's list while taking it, so no job is picked up again on the
    // next step.
    for (LayoutJob& j : std::exchange(scene.layout_jobs, {})) {
      Job job{++serial, true, std::move(j), {}};
      expected[job.serial] = 1;
      if (rng() % 6 == 0) {
        deliver(Answer{job.serial, true, job.layout.slot, job.layout.version, false, {}, nullptr});
        continue;
      }
      // The copy keeps the serial, so two answers are expected for it. At most one of them can be
      // accepted, since the first to land ends the wait.
      if (rng() % 5 == 0) {
        expected[job.serial] = 2;
        jobs.push(job);
      }
      jobs.push(std::move(job));
    }
    for (PathsJob& j : std::exchange(scene.paths_jobs, {})) {
      Job job{++serial, false, {}, std::move(j)};
      expected[job.serial] = 1;
      if (rng() % 6 == 0) {
        deliver(Answer{job.serial, false, job.paths.slot, job.paths.version, false, {}, nullptr});
        continue;
      }
      jobs.push(std::move(job));
    }
  };
  for (int step = 0; step < 400; ++step) {
    // Twelve ids over 400 steps mean that elements are often replaced or deleted while their jobs
    // are still running.
    const uint64_t id = 1 + rng() % 12;
    switch (rng() % 10) {
      case 0: scene.apply(Delta::Delete{doc::Id{id}}, log); break;
      case 1:
        // Taken in about one step of eighty, so that pages have time to grow between clears.
        if (rng() % 8 == 0) scene.apply(Delta::Clear{}, log);
        break;
      case 2:
      case 3: scene.apply(up(id, {}, 0, long_text(uint32_t(rng() % 3))), log); break;
      case 4:
        // About one step in thirty, because every heavy network costs a worker real time.
        if (rng() % 3 == 0) scene.apply(up(id, {}, 0, heavy_vector(uint32_t(rng() % 3))), log);
        break;
      // Half of all steps upsert a plain frame, which makes an outstanding answer for the same
      // element stale.
      default: scene.apply(up(id, {}, 0, frame(double(rng() % 50))), log); break;
    }
    send_jobs();
    while (std::optional<Answer> a = answers.try_pop()) deliver(*a);
    expect_tree_sound(scene);
  }
  stop = true;
  jobs.wake();
  // Destroying a `jthread` joins it, so after this line no answer can be added and the last drain
  // sees them all.
  workers.clear();
  while (std::optional<Answer> a = answers.try_pop()) deliver(*a);
  // Guards against a run in which every result was refused and the other checks proved little.
  EXPECT_GT(accepted, 0u);
  EXPECT_EQ(answered, expected);
  // Every job has been answered or withdrawn by now, so a flag still set would belong to a node
  // that waits forever.
  for (const std::optional<Node>& n : scene.nodes) {
    if (!n) continue;
    EXPECT_FALSE(n->look.text_pending) << n->id.to_string();
    EXPECT_FALSE(n->look.paths_pending) << n->id.to_string();
  }
}

TEST(SceneDeep, AChainOfNestedFramesNeedsNoRecursion) {
  constexpr uint64_t N = 100000;
  std::vector<std::string> messages;
  size_t after_delete = 0, after_clear = 1;
  // With 256 KiB for 100000 levels, recursion would have under three bytes per level. The scene
  // lives inside the lambda, so its destruction runs on the small stack too.
  ASSERT_TRUE(base::run_with_stack(256 << 10, [&] {
    Scene scene;
    Log log;
    ElementPayload p = frame();
    for (uint64_t i = 1; i <= N; ++i)
      scene.apply(up(i, i == 1 ? std::nullopt : std::optional<uint64_t>(i - 1), 0, p), log);
    // The top under its own deepest descendant is refused after a walk up the whole chain.
    scene.apply(Delta::Reparent{doc::Id{1}, doc::Id{N}, 0}, log);
    // An upsert that moves a live element has its own refusal with its own message, so the long
    // walk is checked on both routes.
    scene.apply(up(1, N, 0, p), log);
    messages = log.take();
    // The bottom half moves under a new root and is deleted with it.
    scene.apply(up(N + 1, {}, 1, p), log);
    scene.apply(Delta::Reparent{doc::Id{N / 2}, doc::Id{N + 1}, 0}, log);
    scene.apply(Delta::Delete{doc::Id{N + 1}}, log);
    after_delete = scene.live();
    scene.apply(Delta::Clear{}, log);
    after_clear = scene.live() + scene.nodes.size();
  }));
  EXPECT_EQ(messages, (std::vector<std::string>{"delta: reparenting 0000000000000001 under its own subtree",
                                                "delta: upsert places 0000000000000001 under its own subtree"}));
  // Elements 50000 to 100000 went with the new root: 50002 of 100001 are gone, which leaves 49999.
  EXPECT_EQ(after_delete, N / 2 - 1);
  EXPECT_EQ(after_clear, 0u);
}

}  // namespace
}  // namespace pelm::engine
