#include "engine/paths/mesh_cell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace pelm::engine {
namespace {

std::optional<Mesh> one_tri() {
  Mesh m;
  m.verts.resize(3);
  m.tris.push_back(MeshTri{{0, 1, 2}, 0});
  return m;
}

TEST(MeshCell, MovesAlongItsStates) {
  auto yes = [] { return true; };
  auto no = [] { return false; };
  int runs = 0;
  auto tess = [&] {
    ++runs;
    return one_tri();
  };
  {  // Cheap and within budget: tessellated inline once, then served.
    MeshCell c;
    bool send = false;
    auto m = c.mesh_or_queue(false, yes, tess, send);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tris.size(), 1u);
    EXPECT_EQ(c.mesh_or_queue(false, yes, tess, send), m);
    EXPECT_FALSE(send);
    EXPECT_EQ(runs, 1);
  }
  for (bool spent : {true, false}) {  // budget spent, or not cheap: queued once
    MeshCell c;
    bool send = false;
    EXPECT_FALSE(c.mesh_or_queue(spent, spent ? yes : no, tess, send));
    EXPECT_TRUE(send);
    EXPECT_EQ(c.state(), MeshState::Queued);
    bool again = false;
    EXPECT_FALSE(c.mesh_or_queue(false, yes, tess, again));
    EXPECT_FALSE(again);  // a queued shape is not sent twice
    c.no_mesh();
    EXPECT_EQ(c.state(), MeshState::Empty);
    c.set_mesh(std::make_shared<const Mesh>(*one_tri()));
    EXPECT_EQ(c.state(), MeshState::Ready);
    c.no_mesh();  // a late "no mesh" keeps a ready mesh
    EXPECT_TRUE(c.ready_mesh());
  }
  EXPECT_EQ(runs, 1);
  {  // A failed inline tessellation is an empty ready mesh, not retried.
    MeshCell c;
    bool send = false;
    auto m = c.mesh_or_queue(false, yes, [] { return std::optional<Mesh>(); }, send);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->verts.empty());
    EXPECT_EQ(c.state(), MeshState::Ready);
  }
  MeshCell fresh;
  EXPECT_FALSE(fresh.ready_mesh());
  EXPECT_EQ(fresh.state(), MeshState::Empty);
}

// Workers answer jobs in random order: some dropped, some withdrawn, some run late. The render
// thread applies every answer; no shape is tessellated twice at once and none stays queued.
TEST(MeshCell, EveryJobAnswersAndNoShapeStaysQueued) {
  constexpr int SHAPES = 64;
  std::vector<MeshCell> cells(SHAPES);
  std::vector<std::atomic<int>> busy(SHAPES);
  std::atomic<bool> overlap{false};
  std::mutex mu;
  std::condition_variable cv;
  std::deque<int> jobs;
  std::deque<std::pair<int, bool>> answers;  // shape, has a mesh
  bool stop = false;
  auto run = [&](int id) {
    if (busy[id].fetch_add(1) != 0) overlap = true;
    std::optional<Mesh> m = one_tri();
    busy[id].fetch_sub(1);
    return m;
  };
  std::vector<std::jthread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&, w] {
      std::mt19937 rng(w);
      std::unique_lock lock(mu);
      for (;;) {
        cv.wait(lock, [&] { return stop || !jobs.empty(); });
        if (stop) return;
        // Take a random job, so answers arrive out of order.
        size_t at = rng() % jobs.size();
        int id = jobs[at];
        jobs.erase(jobs.begin() + long(at));
        int fate = int(rng() % 4);  // 0 dropped, 1 withdrawn, else run
        lock.unlock();
        bool has = fate >= 2 && run(id).has_value();
        lock.lock();
        answers.push_back({id, has});
      }
    });
  std::mt19937 rng(1);
  std::map<std::pair<MeshState, MeshState>, int> moves;
  auto note = [&](MeshState a, MeshState b) {
    if (a != b) ++moves[{a, b}];
  };
  int rounds = 0;
  for (; rounds < 10000; ++rounds) {
    bool all_ready = true;
    for (int id = 0; id < SHAPES; ++id) {
      MeshState before = cells[id].state();
      bool send = false;
      cells[id].mesh_or_queue(rng() % 2 == 0, [&] { return id % 3 == 0; },
                              [&] { return run(id); }, send);
      note(before, cells[id].state());
      if (send) {
        std::lock_guard lock(mu);
        jobs.push_back(id);
        cv.notify_one();
      }
      all_ready = all_ready && cells[id].state() == MeshState::Ready;
    }
    std::deque<std::pair<int, bool>> got;
    {
      std::lock_guard lock(mu);
      got.swap(answers);
    }
    for (auto [id, has] : got) {
      MeshState before = cells[id].state();
      if (has)
        cells[id].set_mesh(std::make_shared<const Mesh>(*one_tri()));
      else
        cells[id].no_mesh();
      note(before, cells[id].state());
    }
    if (all_ready) break;
    std::this_thread::yield();
  }
  {
    std::lock_guard lock(mu);
    stop = true;
  }
  cv.notify_all();
  workers.clear();
  EXPECT_LT(rounds, 10000);
  EXPECT_FALSE(overlap);
  for (const MeshCell& c : cells) EXPECT_EQ(c.state(), MeshState::Ready);
  const std::set<std::pair<MeshState, MeshState>> allowed{
      {MeshState::Empty, MeshState::Ready},
      {MeshState::Empty, MeshState::Queued},
      {MeshState::Queued, MeshState::Ready},
      {MeshState::Queued, MeshState::Empty}};
  for (auto& [move, n] : moves) {
    EXPECT_TRUE(allowed.contains(move)) << int(move.first) << "->" << int(move.second);
    EXPECT_GT(n, 0);
  }
  EXPECT_TRUE(moves.contains({MeshState::Queued, MeshState::Empty}));
}

}  // namespace
}  // namespace pelm::engine
