// Path shapes between the render thread and mesh workers: jobs are dropped (their shape
// released), withdrawn (cancelled) or run late, in random order.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/paths/path_shape.h"

namespace pelm::engine {
namespace {

std::shared_ptr<const PathShape> star(int i) {
  geom::Path p;
  const int n = 8 + i % 5 * 600;  // every fifth star is too large to tessellate inline
  for (int k = 0; k < n; ++k) {
    double a = 6.283185307179586 * k / n, r = k % 2 ? 5 : 10;
    k == 0 ? p.move_to(r * std::cos(a), r * std::sin(a)) : p.line_to(r * std::cos(a), r * std::sin(a));
  }
  p.close();
  return PathShape::create(FillRecipe{{p}}, 0.25);
}

struct Job {
  std::shared_ptr<const PathShape> shape;
  size_t slot;
};

struct Answer {
  size_t slot;
  std::shared_ptr<const PathShape> shape;  // kept until the render thread reads the answer
  std::shared_ptr<const Mesh> mesh;        // null: no mesh
};

TEST(PathShapeJobs, EveryJobAnswersAndShapesMoveOnlyAlongTheirStates) {
  constexpr size_t SHAPES = 48;
  std::vector<std::shared_ptr<const PathShape>> held;
  for (size_t i = 0; i < SHAPES; ++i) held.push_back(star(int(i)));
  std::map<const PathShape*, int> outstanding;  // jobs out per shape (render thread only)
  bool twice = false;
  std::atomic<bool> after_ready{false};
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Job> jobs;
  std::vector<Answer> answers;
  bool stop = false;
  std::vector<std::jthread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&, w] {
      std::mt19937 rng(w + 10);
      std::unique_lock lock(mu);
      for (;;) {
        cv.wait(lock, [&] { return stop || !jobs.empty(); });
        if (stop) return;
        size_t at = rng() % jobs.size();
        Job job = std::move(jobs[at]);
        jobs.erase(jobs.begin() + long(at));
        const int fate = int(rng() % 4);  // 0 withdrawn, 1 run late, else run
        lock.unlock();
        std::shared_ptr<const Mesh> mesh;
        if (job.shape->mesh_state() == MeshState::Ready) after_ready = true;
        // A job whose shape nobody else holds is skipped.
        if (job.shape.use_count() > 1) {
          if (fate == 1) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
          // Withdrawn: the check answers stop at its first poll (a small shape may finish first).
          std::expected<Mesh, TessFailure> m =
              job.shape->tessellate([fate] { return fate == 0; });
          if (m) mesh = std::make_shared<const Mesh>(std::move(*m));
        }
        lock.lock();
        answers.push_back({job.slot, std::move(job.shape), mesh});
      }
    });

  std::mt19937 rng(65);
  std::map<std::pair<MeshState, MeshState>, int> moves;
  auto note = [&](MeshState a, MeshState b) {
    if (a != b) ++moves[{a, b}];
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int rounds = 0;
  bool done = false;
  for (; !done && std::chrono::steady_clock::now() < deadline; ++rounds) {
    // The scene lets a few shapes go and makes them again.
    if (rounds < 200 && rng() % 8 == 0) held[rng() % SHAPES] = star(int(rng() % SHAPES));
    bool all_ready = true;
    for (size_t i = 0; i < SHAPES; ++i) {
      const MeshState before = held[i]->mesh_state();
      bool send = false;
      held[i]->mesh_or_queue(rng() % 3 == 0, send);
      note(before, held[i]->mesh_state());
      if (send) {
        if (outstanding[held[i].get()]++ != 0) twice = true;
        std::lock_guard lock(mu);
        jobs.push_back({held[i], i});
        cv.notify_one();
      }
      all_ready = all_ready && held[i]->mesh_state() == MeshState::Ready;
    }
    std::vector<Answer> got;
    {
      std::lock_guard lock(mu);
      got.swap(answers);
    }
    // Answers for a slot whose shape was replaced belong to the old shape, which is gone.
    for (Answer& a : got) {
      if (--outstanding[a.shape.get()] == 0) outstanding.erase(a.shape.get());
      if (a.shape != held[a.slot]) continue;
      const MeshState before = held[a.slot]->mesh_state();
      if (before != MeshState::Queued) continue;
      if (a.mesh)
        held[a.slot]->set_mesh(a.mesh);
      else
        held[a.slot]->no_mesh();
      note(before, held[a.slot]->mesh_state());
    }
    done = all_ready && rounds > 200;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  {
    std::lock_guard lock(mu);
    stop = true;
  }
  cv.notify_all();
  workers.clear();
  EXPECT_TRUE(done);
  EXPECT_FALSE(after_ready);
  EXPECT_FALSE(twice);
  for (const auto& s : held) EXPECT_EQ(s->mesh_state(), MeshState::Ready);
  const std::set<std::pair<MeshState, MeshState>> allowed{
      {MeshState::Empty, MeshState::Ready},
      {MeshState::Empty, MeshState::Queued},
      {MeshState::Queued, MeshState::Ready},
      {MeshState::Queued, MeshState::Empty}};
  for (auto& [move, n] : moves) {
    EXPECT_TRUE(allowed.contains(move)) << int(move.first) << "->" << int(move.second) << " " << n;
  }
  for (const auto& move : allowed) EXPECT_TRUE(moves.contains(move)) << int(move.first) << "->" << int(move.second);
}

// Every kind of recipe (fills, centred, dashed, inside and outside strokes) gives the same mesh
// on eight threads at once as on one, apart from the ids, which are all distinct.
TEST(PathShapeJobs, SameMeshesOnEightThreadsApartFromIds) {
  std::vector<std::shared_ptr<const PathShape>> shapes;
  for (int i = 0; i < 12; ++i) {
    geom::Path p;
    p.move_to(0, 0);
    p.cubic_to(40 + i, -20, 60, 80 - i, 10 * i, 50);
    p.line_to(-5, 30 + i);
    p.close();
    StrokeRecipe r;
    r.path = p;
    r.style.join = geom::Join(i % 3);
    r.width = 2 + i % 4;
    r.style.width = r.width;
    r.pos = uint8_t(i % 3);
    if (i % 4 == 1) r.style.dash = std::vector<double>{3, 2};
    shapes.push_back(PathShape::create(r, 0.05));
    shapes.push_back(PathShape::create(FillRecipe{{p}}, 0.05));
  }
  std::vector<Mesh> single;
  for (const auto& s : shapes) single.push_back(*s->tessellate(never()));
  std::vector<std::vector<Mesh>> per(8);
  {
    std::vector<std::jthread> workers;
    for (int w = 0; w < 8; ++w)
      workers.emplace_back([&, w] {
        for (const auto& s : shapes) per[w].push_back(*s->tessellate(never()));
      });
  }
  std::set<uint64_t> ids;
  for (const Mesh& m : single) {
    EXPECT_FALSE(m.tris.empty());
    ids.insert(m.id);
  }
  for (const auto& ms : per)
    for (size_t i = 0; i < ms.size(); ++i) {
      EXPECT_EQ(ms[i].verts, single[i].verts) << i;
      EXPECT_EQ(ms[i].tris, single[i].tris) << i;
      EXPECT_TRUE(ids.insert(ms[i].id).second);
    }
}

}  // namespace
}  // namespace pelm::engine
