/*
 * Runs staged saves against small projects built in a temporary folder and compares the tree on
 * disk before and after. Most save tests follow one path: make_project writes an earlier save, the
 * job is altered, save_staged runs, and finish_staged then plays the part of the next open. The
 * manifest's save token ties these together, since it tells finish_staged which staged folder
 * belongs to a committed save. FaultSys, installed for the length of a SysScope, records the file
 * calls or makes one of them fail, while TrashBin stands in for the Trash. The later tests call
 * the smaller helpers directly: the plan, the page filter, the removal of obsolete files and the
 * copying.
 */
#include "editor/project/staged.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "editor/project/internal/fault_sys.h"
#include "editor/project/test_support.h"

namespace pelm::editor::project {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Tree = std::map<std::string, std::string>;

// A file that cannot be opened reads as the empty text, so a comparison with non-empty content
// also fails when the file is missing.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every entry below `dir`: files by content, links by target, folders as "/". The manifest is
// kept without its save token, which is random.
Tree snapshot(const fs::path& dir) {
  Tree out;
  // The directory iterator throws on a missing folder; an empty tree lets the caller's comparison
  // report it instead.
  if (!fs::exists(dir)) return out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = fs::relative(it->path(), dir).string();
    // Links are tested first because is_directory() follows them: a link to a folder would
    // otherwise be recorded as "/". The iterator itself does not descend into linked folders.
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "/";
    } else if (rel == ".vyx/project.json") {
      auto m = Manifest::parse(slurp(it->path()));
      m->save.reset();
      out[rel] = Manifest::to_json(*m);
    } else {
      out[rel] = slurp(it->path());
    }
  }
  return out;
}

// A Trash that moves files into a folder outside the project and records each call.
struct TrashBin {
  fs::path dir;
  // Each path is recorded before its move is tried, so a move that fails is counted too.
  std::vector<fs::path> calls;
  // When set, trash calls are added to this list as well. Pointing it at a FaultSys log puts them
  // in one sequence with the file calls.
  std::vector<std::string>* log = nullptr;

  Trash fn() {
    // The function holds a pointer to this bin, so the bin has to outlive any job that was given
    // it.
    return [this](const fs::path& p) -> std::expected<void, std::string> {
      calls.push_back(p);
      if (log) log->push_back("trash " + p.string());
      std::error_code ec;
      fs::create_directories(dir, ec);
      // Files are named by the running count, "1", "2" and so on, so two files with the same name
      // do not replace each other.
      fs::rename(p, dir / std::to_string(calls.size()), ec);
      if (ec) return std::unexpected(ec.message());
      return {};
    };
  }
};

std::string page_file(int i) {
  return "Pages/P" + std::to_string(i) + ".vyx";
}

// A project of `n` pages written to disk as an earlier save left it; its pages with write=false.
SaveJob make_project(const fs::path& root, int n) {
  SaveJob job;
  job.root = root;
  Manifest m;
  for (int i = 0; i < n; ++i) {
    const std::string file = page_file(i);
    // The id follows from the file path alone, so a test can work it out again with
    // PageId::of_file(page_file(i)) without keeping the job.
    const PageId id = PageId::of_file(file);
    const std::string bytes = "bp:v1\n---\nframe P" + std::to_string(i) + "\n";
    fs::create_directories(root / "Pages");
    std::ofstream(root / file, std::ios::binary) << bytes;
    job.pages.push_back({id, "P" + std::to_string(i), file, bytes, false});
    job.known[id] = file;
    m.pages.push_back({"P" + std::to_string(i), file, id});
  }
  // Taking the first page requires `n` to be at least 1.
  m.current = job.pages.front().id;
  job.current = m.current;
  fs::create_directories(root / ".vyx");
  fs::create_directories(root / "Styles");
  std::ofstream(root / ".vyx/project.json", std::ios::binary) << Manifest::to_json(m);
  std::ofstream(root / "Styles/Brand.ds", std::ios::binary) << "brand: old\n";
  return job;
}

// The save of the fault tests: three pages changed, one added, one removed, a design system
// changed.
void change(SaveJob& job) {
  // The indexes are used before the erase below shifts them: P7 and P11 are changed, though they
  // end up at positions 6 and 10. The job needs at least 12 pages.
  for (const int i : {2, 7, 11}) {
    job.pages[static_cast<size_t>(i)].bytes += "changed\n";
    job.pages[static_cast<size_t>(i)].write = true;
  }
  // P5 leaves the page list but stays in job.known, so the job still names its file although no
  // page has it any more.
  job.pages.erase(job.pages.begin() + 5);
  const std::string file = "Pages/Added/New.vyx";
  job.pages.push_back({PageId::of_file(file), "New", file, "bp:v1\n---\nnew\n", true});
  job.design_systems.push_back({"Brand", "brand: new\n"});
}

// A manifest that cannot be read becomes an empty one, so the caller's checks fail in the ordinary
// way instead of reading through an error.
Manifest manifest_at(const fs::path& root) {
  auto m = read_manifest(root / ".vyx/project.json");
  return m ? *m : Manifest{};
}

// The commit is the rename of the temporary manifest onto project.json, and it is recognized by
// its line in the log. Matching both ends of the line skips over the random part of the temporary
// name.
bool committed(const std::vector<std::string>& log) {
  for (const auto& line : log) {
    if (line.starts_with("rename .project.json.tmp-") && line.ends_with(" project.json"))
      return true;
  }
  return false;
}

// Repeats the same save, failing its first call, then its second, and so on. After each run the
// next open is simulated, and the tree must equal the one from before the save or the one from a
// save without failures, never a mixture.
TEST(StagedSave, EveryFailingCallEndsInTheOldOrTheNewState) {
  Tree old_state, new_state;
  {
    // A run without failures supplies the two trees that the runs below are compared with.
    TempDir t;
    SaveJob job = make_project(t / "p", 20);
    old_state = snapshot(t / "p");
    TrashBin bin{t / "trash"};
    change(job);
    job.trash = bin.fn();
    ASSERT_TRUE(save_staged(job));
    new_state = snapshot(t / "p");
    ASSERT_FALSE(fs::exists(t / "p/Pages/P5.vyx"));
  }
  ASSERT_NE(old_state, new_state);
  long total = 0;
  for (const int code : {ENOSPC, EIO}) {
    // The loop has no fixed end. For a save that makes 80 calls, k = 1 to 80 each hit a call; at k
    // = 81 nothing fails, k is greater than fault.calls and the loop stops.
    for (long k = 1;; ++k) {
      TempDir t;
      t.file("outside/keep.txt", "outside");
      SaveJob job = make_project(t / "p", 20);
      TrashBin bin{t / "trash"};
      change(job);
      job.trash = bin.fn();
      internal::FaultSys fault;
      fault.fail_at = k;
      fault.code = code;
      // The process lives on after each failure, so the losses that syncing protects against
      // cannot occur here.
      fault.skip_sync = true;
      std::expected<SaveReport, IoError> r;
      {
        // The scope closes before finish_staged is called, so the recovery runs without injected
        // failures.
        internal::SysScope scope(fault);
        r = save_staged(job);
      }
      if (k > fault.calls) {
        total = fault.calls;
        break;
      }
      // Calls are counted from 1 and the log from 0, hence k - 1.
      const std::string failed = fault.log[static_cast<size_t>(k - 1)];
      SCOPED_TRACE("call " + std::to_string(k) + ": " + failed);
      const bool done = committed(fault.log);
      // The result has to agree with the commit: an error means that the old state stands, and
      // trouble after the commit must not turn the save into an error.
      EXPECT_EQ(r.has_value(), done);
      if (r) {
        // Pages that could not be moved are readable from staging until the next open.
        for (const auto& kept : r->broken) EXPECT_TRUE(slurp(kept.staged).ends_with("\n"));
      }
      // The manifest is read from disk again, because its token decides whether the staged files
      // are completed or thrown away.
      const Finished f = finish_staged(t / "p", manifest_at(t / "p"), bin.fn());
      EXPECT_EQ(f, Finished{});
      EXPECT_EQ(snapshot(t / "p"), done ? new_state : old_state);
      EXPECT_EQ(snapshot(t / "outside"), (Tree{{"keep.txt", "outside"}}));
      // P5 is the one page the save drops, so no other file may reach the Trash in any run,
      // whether from the save or from the recovery.
      for (const auto& p : bin.calls) EXPECT_EQ(p, t / "p" / page_file(5));
    }
  }
  // Guards the loop itself: if the calls were no longer counted, k = 1 would already be greater
  // than 0 and the test would end without having failed anything.
  EXPECT_GT(total, 60);
}

TEST(StagedSave, OrderOfCalls) {
  TempDir t;
  SaveJob job = make_project(t / "p", 12);
  change(job);
  internal::FaultSys rec;
  // The bin writes into the recorder's log, which makes the position of a trash call comparable
  // with that of a rename.
  TrashBin bin{t / "trash", {}, &rec.log};
  job.trash = bin.fn();
  std::expected<SaveReport, IoError> r;
  {
    internal::SysScope scope(rec);
    r = save_staged(job);
  }
  ASSERT_TRUE(r);
  const auto& log = rec.log;
  // Gives the position of the first match, or log.size() when there is none. A missing sync
  // therefore lands after the commit and fails the check below.
  const auto index = [&](auto pred) {
    return static_cast<size_t>(std::find_if(log.begin(), log.end(), pred) - log.begin());
  };
  const size_t commit = index([](const std::string& l) {
    return l.starts_with("rename .project.json.tmp-") && l.ends_with(" project.json");
  });
  ASSERT_LT(commit, log.size());
  // Every staged file is written and synced before the commit.
  std::vector<std::string> staged;
  // After change() these are P2, P7, P11 and New: four page files, followed by the design system
  // and the plan.
  for (const auto& p : job.pages)
    if (p.write) staged.push_back(p.id.to_string() + ".bl");
  staged.push_back("Brand.ds");
  staged.push_back("plan.json");
  for (const auto& name : staged) {
    const size_t sync = index([&](const std::string& l) { return l == "sync " + name; });
    EXPECT_LT(sync, commit) << name;
  }
  // The folders holding the staged folder are synced before the commit too.
  const auto last_before = [&](const std::string& line) {
    // The search stops at the commit, so a sync of the same folder later on does not count.
    return std::find(log.begin(), log.begin() + static_cast<long>(commit), line) !=
           log.begin() + static_cast<long>(commit);
  };
  for (const std::string& dir : {r->token, std::string("staging"), std::string(".vyx")})
    EXPECT_TRUE(last_before("sync " + dir)) << dir;
  // Pages move only after the commit, and the Trash comes after every page is in place.
  size_t last_move = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    // The space after ".bl" matters: it picks renames whose source is a staged page, not those
    // that end in such a name.
    if (log[i].starts_with("rename ") && log[i].find(".bl ") != std::string::npos) {
      EXPECT_GT(i, commit);
      last_move = i;
    }
  }
  const size_t trash = index([](const std::string& l) { return l.starts_with("trash "); });
  ASSERT_LT(trash, log.size());
  EXPECT_GT(trash, last_move);
  ASSERT_EQ(bin.calls.size(), 1u);
  EXPECT_EQ(bin.calls[0], t / "p" / page_file(5));
}

// A child saves over and over; the parent kills it at random moments and checks that the
// project then opens as one whole save.
TEST(StagedSave, KillNineLeavesAWholeState) {
  TempDir t;
  const fs::path root = t / "p";
  SaveJob base = make_project(root, 5);
  // Two alternating saves: A has pages 0-4, B drops page 4 and adds page 5; each writes all.
  const auto variant = [&](char tag) {
    // Both variants have five pages, so their number does not tell them apart. The last one does:
    // P4 in A, P5 in B.
    SaveJob job = base;
    if (tag == 'B') {
      job.pages.pop_back();
      const std::string file = page_file(5);
      job.pages.push_back({PageId::of_file(file), "P5", file, "", true});
    }
    for (auto& p : job.pages) {
      // Every page carries its tag and its own path, followed by 3000 more tag letters. A
      // truncated page, a page of the other save or a page under the wrong name therefore matches
      // neither variant.
      p.bytes = std::string(1, tag) + " " + p.file + "\n" + std::string(3000, tag);
      p.write = true;
    }
    job.design_systems = {{"Brand", std::string("brand ") + tag}};
    return job;
  };
  const SaveJob a = variant('A'), b = variant('B');
  TrashBin bin{t / "trash"};
  // One complete save first, so that the disk already holds state A when the first child is
  // killed.
  SaveJob first = a;
  first.trash = bin.fn();
  ASSERT_TRUE(save_staged(first));

  // True only if the manifest lists the job's pages in the same order and every page file and the
  // design system hold that job's bytes. One leftover from the other save makes it false.
  const auto state_is = [&](const SaveJob& job) {
    const Manifest m = manifest_at(root);
    if (m.pages.size() != job.pages.size()) return false;
    for (size_t i = 0; i < job.pages.size(); ++i) {
      if (m.pages[i].id != job.pages[i].id || slurp(root / job.pages[i].file) != job.pages[i].bytes)
        return false;
    }
    return slurp(root / "Styles/Brand.ds") == job.design_systems[0].bytes;
  };

  // The fixed seed repeats the same delays on each run, though the point a child has reached by
  // then still depends on scheduling.
  std::mt19937 rng(46);
  int kills = 0, seen_a = 0, seen_b = 0;
  for (int round = 0; round < 500; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      internal::FaultSys quick;
      quick.skip_sync = true;  // a kill loses nothing the kernel already has
      internal::SysScope scope(quick);
      // Each child counts its trashed files from 1 again. In a shared folder its renames would
      // replace the files of earlier children.
      TrashBin child_bin{t / "trash" / std::to_string(::getpid())};
      // The kill is the only way out of this loop. A child that left it would go on into the
      // parent's part of the test and remove the temporary folder when `t` is destroyed.
      for (;;) {
        const Manifest on_disk = manifest_at(root);
        // P4 is only in A, so finding its id means that A is on disk and B is to be saved next.
        const bool on_a = std::any_of(on_disk.pages.begin(), on_disk.pages.end(),
                                      [&](const Entry& e) { return e.id == a.pages.back().id; });
        SaveJob job = on_a ? b : a;
        // The known files must be those of the save now on disk. The list in `base` still has P4
        // and lacks P5, which fits only the project as first made.
        job.known.clear();
        for (const auto& e : on_disk.pages) job.known[e.id] = e.file;
        job.trash = child_bin.fn();
        (void)save_staged(job);
        // The log grows with each save, and this loop makes an unknown number of them.
        quick.log.clear();
      }
    }
    ::usleep(std::uniform_int_distribution<useconds_t>(200, 4000)(rng));
    ::kill(child, SIGKILL);
    // The child is waited for before anything is read, so none of its writes can still be under
    // way during the recovery.
    int status = 0;
    ::waitpid(child, &status, 0);
    ++kills;
    // The recovery may have moves left to finish, including files for the Trash, which go to the
    // parent's own bin.
    const Finished f = finish_staged(root, manifest_at(root), bin.fn());
    ASSERT_EQ(f, Finished{});
    const bool is_a = state_is(a), is_b = state_is(b);
    ASSERT_TRUE(is_a || is_b) << "round " << round;
    seen_a += is_a;
    seen_b += is_b;
    EXPECT_FALSE(fs::exists(root / ".vyx/staging"));
    // The page the other save removed is gone (in the Trash).
    EXPECT_FALSE(fs::exists(root / (is_a ? page_file(5) : page_file(4))));
  }
  EXPECT_EQ(kills, 500);
  // Had only one state ever turned up, the rounds would say nothing about the switch between the
  // two.
  EXPECT_GT(seen_a, 0);
  EXPECT_GT(seen_b, 0);
}

TEST(StagedSave, PlanIsWrittenExactly) {
  // The second path contains quotes, which have to come out escaped in the JSON.
  const std::vector<std::string> two{"Pages/Old.vyx", "a \"b\".vyx"};
  EXPECT_EQ(plan_json(two),
            "{\n  \"obsolete\": [\n    \"Pages/Old.vyx\",\n    \"a \\\"b\\\".vyx\"\n  ]\n}");
  EXPECT_EQ(plan_json({}), "{\n  \"obsolete\": []\n}");
  TempDir t;
  ASSERT_TRUE(write_plan(t.path(), two));
  EXPECT_EQ(slurp(t / "plan.json"), plan_json(two));
  // Ids appear in file names as 16 hexadecimal digits padded with zeros: 0x1234 becomes
  // 0000000000001234.
  EXPECT_EQ(staged_page(staging_dir("/p", "00000000000000a1"), PageId{0x1234}),
            fs::path("/p/.vyx/staging/00000000000000a1/0000000000001234.bl"));
}

// The first row is the only one where a page may be left unwritten. Each later row changes one
// argument of it, and that alone must be enough to write the page.
TEST(PageFilter, Cases) {
  const PageId id{7};
  // `other` has the right file under another page's id, and `moved` has the right id under another
  // file. Neither shows that this page's bytes are in "a.vyx".
  const KnownFiles known{{id, "a.vyx"}}, other{{PageId{9}, "a.vyx"}}, moved{{id, "b.vyx"}};
  const UnsavedFacts clean{PageState::NotLoaded, false, 0, 0, true};
  const UnsavedFacts dirty{PageState::Shown, true, 0, 0, false};
  struct Case {
    const char* what;
    UnsavedFacts unsaved;
    bool broken;
    const KnownFiles* known;
    bool regular;
    bool want;
  } cases[] = {
      {"unchanged page on disk", clean, false, &known, true, false},
      {"unsaved session", dirty, false, &known, true, true},
      {"broken", clean, true, &known, true, true},
      {"no known files", clean, false, nullptr, true, true},
      {"no entry for the page", clean, false, &other, true, true},
      {"known under another file", clean, false, &moved, true, true},
      {"file missing", clean, false, &known, false, true},
      {"held as text", {PageState::HeldAsText, false, 0, 0, true}, false, &known, true, true},
  };
  // Takes the place of a null `known` in the table, so that row is tested with an empty map.
  const KnownFiles none;
  for (const auto& c : cases) {
    EXPECT_EQ(
        save_writes_page(c.unsaved, c.broken, c.known ? *c.known : none, id, "a.vyx", c.regular),
        c.want)
        << c.what;
  }
}

TEST(StagedSave, RefusesBeforeWritingAnything) {
  struct Case {
    const char* what;
    std::function<void(TempDir&, SaveJob&)> setup;
    std::string error;
  } cases[] = {
      {"two pages, one file by fold",
       [](TempDir&, SaveJob& j) { j.pages[1].file = "pages/p0.VYX"; }, "two pages have this file"},
      {"linked folder",
       [](TempDir& t, SaveJob& j) {
         t.dir("elsewhere");
         // The target is relative to the link's own folder, p/, so it leads to the "elsewhere"
         // folder next to the project.
         t.link("p/Linked", "../elsewhere");
         j.pages[1].file = "Linked/P1.vyx";
         j.pages[1].write = true;
       },
       "a linked folder is in the way"},
      {"linked file",
       [](TempDir& t, SaveJob& j) {
         // The link leads to a real page inside the project and is still refused: what counts is
         // that it is a link, not where it points.
         t.link("p/L.vyx", "Pages/P0.vyx");
         j.pages[1].file = "L.vyx";
         j.pages[1].write = true;
       },
       "a linked file is in the way"},
      {"folder",
       [](TempDir& t, SaveJob& j) {
         t.dir("p/D.vyx");
         j.pages[1].file = "D.vyx";
         j.pages[1].write = true;
       },
       "a folder is in the way"},
      {"foreign file",
       [](TempDir& t, SaveJob& j) {
         // Nothing in job.known names this file, which is what makes it foreign to the project.
         t.file("p/Notes.vyx", "mine");
         j.pages[1].file = "Notes.vyx";
         j.pages[1].write = true;
       },
       "a file that is not one of the project's canvases is in the way"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    SaveJob job = make_project(t / "p", 3);
    c.setup(t, job);
    // Taken after the setup, so the obstacle is part of the expected tree and must survive the
    // refused save as well.
    const Tree before = snapshot(t / "p");
    auto r = save_staged(job);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
    EXPECT_EQ(snapshot(t / "p"), before);
  }
}

// All pages keep write=false and there is no design system, yet the save succeeds and its token is
// the one found in the manifest.
TEST(StagedSave, NothingToWriteStillCommitsANewToken) {
  TempDir t;
  SaveJob job = make_project(t / "p", 3);
  internal::FaultSys rec;
  std::expected<SaveReport, IoError> r;
  {
    internal::SysScope scope(rec);
    r = save_staged(job);
  }
  ASSERT_TRUE(r);
  EXPECT_EQ(manifest_at(t / "p").save, r->token);
  // With no page to write, no call may touch a staged page.
  for (const auto& line : rec.log) {
    EXPECT_EQ(line.find(".bl"), std::string::npos) << line;
    EXPECT_EQ(line.find("probe"), std::string::npos) << line;
  }
  EXPECT_FALSE(fs::exists(t / "p/.vyx/staging"));
}

TEST(StagedSave, FilesThatCannotBeMovedAreReportedAndKept) {
  TempDir t;
  SaveJob job = make_project(t / "p", 3);
  job.pages[1].write = true;
  job.pages[1].bytes = "changed";
  job.design_systems.push_back({"Brand", "new"});
  // Both moves fail: the page's rename and the making of "Styles" are refused with EIO.
  struct FailMoves : internal::FaultSys {
    int rename(int a, const char* from, int b, const char* to, unsigned flags) override {
      // The calls are picked by name: a source ending in ".bl" is a staged page on its way out, a
      // target ending in ".ds" a design system on its way in. Other renames go through, the
      // manifest's among them, so the save still commits.
      if (std::string(from).ends_with(".bl") || std::string(to).ends_with(".ds")) return -EIO;
      return FaultSys::rename(a, from, b, to, flags);
    }
  } fail;
  std::expected<SaveReport, IoError> r;
  {
    internal::SysScope scope(fail);
    r = save_staged(job);
  }
  // The save succeeds although both moves failed: the manifest already names the new token, and
  // what could not be moved becomes a warning.
  ASSERT_TRUE(r);
  const fs::path kept = staged_page(staging_dir(t / "p", r->token), job.pages[1].id);
  ASSERT_EQ(r->warnings.size(), 2u);
  EXPECT_EQ(r->warnings[0], "page \"P1\": Input/output error (kept in " + kept.string() + ")");
  EXPECT_EQ(r->warnings[1], "design system Brand could not be moved into Styles/");
  EXPECT_EQ(r->broken, (std::vector<KeptPage>{{job.pages[1].id, kept}}));
  EXPECT_EQ(slurp(kept), "changed");
  // The next open finishes the moves.
  EXPECT_EQ(finish_staged(t / "p", manifest_at(t / "p"), {}), Finished{});
  // The manifest on disk carries the token of that save, so the recovery could move both files
  // from staging to their places.
  EXPECT_EQ(slurp(t / "p" / job.pages[1].file), "changed");
  EXPECT_EQ(slurp(t / "p/Styles/Brand.ds"), "new");
  EXPECT_FALSE(fs::exists(t / "p/.vyx/staging"));
}

TEST(StagedSave, WaitsForTheLockAtMostASecond) {
  TempDir t;
  SaveJob job = make_project(t / "p", 2);
  job.pages[0].write = true;
  // An flock belongs to the open file, not to the process, so this separate descriptor blocks
  // save_staged just as another program would.
  const int other = ::open((t / "p/.vyx").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  auto r = save_staged(job);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "another program is saving this project");
  // Meanwhile an open leaves another program's staging alone.
  t.file("p/.vyx/staging/00000000000000ff/x.bl", "busy");
  // The lock is still held here, so the recovery must leave the staged folder alone even though
  // the manifest does not name it.
  finish_staged(t / "p", manifest_at(t / "p"), {});
  EXPECT_TRUE(fs::exists(t / "p/.vyx/staging/00000000000000ff/x.bl"));
  ::close(other);
  // Closing the descriptor released the lock. The same call now removes the folder, as no
  // committed save refers to it.
  finish_staged(t / "p", manifest_at(t / "p"), {});
  EXPECT_FALSE(fs::exists(t / "p/.vyx/staging"));
}

// The state table: what each interrupted save looks like and what the next open makes of it.
TEST(FinishStaged, StateTable) {
  struct Case {
    const char* what;
    std::function<void(TempDir&, SaveJob&, Manifest&)> setup;
    Tree want_pages;  // page files afterwards (relative to the project)
    // Whether .vyx/staging should still exist afterwards.
    bool staging_left;
    // How many files should reach the Trash; the loop below accepts only Old.vyx among them.
    size_t trashed;
    // How many pages finish_staged should report as not moved.
    size_t kept;
  } cases[] = {
      {"staging that never committed is removed",
       [](TempDir& t, SaveJob&, Manifest&) {
         // The loop below sets the token to ...01 before the setup runs, so the folder ...aa
         // belongs to no committed save.
         t.file(
             "p/.vyx/staging/00000000000000aa/" + PageId::of_file(page_file(0)).to_string() + ".bl",
             "uncommitted");
       },
       {{page_file(0), "bp:v1\n---\nframe P0\n"}},
       false,
       0,
       0},
      {"a manifest without a token removes every staged folder",
       [](TempDir& t, SaveJob&, Manifest& m) {
         m.save.reset();
         t.file("p/.vyx/staging/00000000000000aa/plan.json", "{}");
         t.file("p/.vyx/staging/00000000000000bb/plan.json", "{}");
         t.file("p/.vyx/staging/stray", "");
       },
       {{page_file(0), "bp:v1\n---\nframe P0\n"}},
       false,
       0,
       0},
      {"the named save is completed, another removed, obsolete files trashed",
       [](TempDir& t, SaveJob&, Manifest& m) {
         m.save = "00000000000000bb";
         t.file("p/.vyx/staging/00000000000000aa/x", "");
         t.file(
             "p/.vyx/staging/00000000000000bb/" + PageId::of_file(page_file(0)).to_string() + ".bl",
             "new P0");
         t.file("p/.vyx/staging/00000000000000bb/Styles/Brand.ds", "brand: new\n");
         t.file("p/Old.vyx", "old");
         // Of the four paths only Old.vyx may be trashed. "../outside.vyx" and "/abs.vyx" lead out
         // of the project, and the last one is still the file of page P1.
         t.file("p/.vyx/staging/00000000000000bb/plan.json",
                "{\"obsolete\": [\"Old.vyx\", \"../outside.vyx\", \"/abs.vyx\", \"" + page_file(1) +
                    "\"]}");
       },
       {{page_file(0), "new P0"}, {page_file(1), "bp:v1\n---\nframe P1\n"}},
       false,
       1,
       0},
      {"a page in a linked folder is kept with everything staged",
       [](TempDir& t, SaveJob&, Manifest& m) {
         m.save = "00000000000000bb";
         t.dir("elsewhere");
         t.link("p/Linked", "../elsewhere");
         // P1 cannot be moved through the link, so its staged copy is the only one. P0 is still
         // put in place, but the staging folder stays and Old.vyx is not trashed yet.
         m.pages[1].file = "Linked/P1.vyx";
         t.file(
             "p/.vyx/staging/00000000000000bb/" + PageId::of_file(page_file(0)).to_string() + ".bl",
             "new P0");
         t.file("p/.vyx/staging/00000000000000bb/" + m.pages[1].id.to_string() + ".bl", "P1");
         t.file("p/Old.vyx", "old");
         t.file("p/.vyx/staging/00000000000000bb/plan.json", "{\"obsolete\": [\"Old.vyx\"]}");
       },
       {{page_file(0), "new P0"}, {"Old.vyx", "old"}},
       true,
       0,
       1},
      {"a plan that is not JSON counts as empty",
       [](TempDir& t, SaveJob&, Manifest& m) {
         m.save = "00000000000000bb";
         t.file("p/Old.vyx", "old");
         // The text breaks off before its closing brackets. Old.vyx must stay although its name
         // can be read, and the staged folder is removed as usual.
         t.file("p/.vyx/staging/00000000000000bb/plan.json", "{\"obsolete\": [\"Old.vyx\"");
       },
       {{"Old.vyx", "old"}},
       false,
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    t.file("outside.vyx", "outside");
    SaveJob job = make_project(t / "p", 3);
    Manifest m = manifest_at(t / "p");
    m.save = "0000000000000001";
    // The manifest goes to finish_staged directly and is not written to disk, so a setup can
    // change its token and pages at will.
    c.setup(t, job, m);
    TrashBin bin{t / "trash"};
    const Finished f = finish_staged(t / "p", m, bin.fn());
    EXPECT_EQ(f.pages.size(), c.kept);
    EXPECT_EQ(bin.calls.size(), c.trashed);
    for (const auto& p : bin.calls) EXPECT_EQ(p, t / "p/Old.vyx");
    for (const auto& [rel, text] : c.want_pages) EXPECT_EQ(slurp(t / "p" / rel), text) << rel;
    EXPECT_EQ(fs::exists(t / "p/.vyx/staging"), c.staging_left);
    EXPECT_EQ(slurp(t / "outside.vyx"), "outside");
  }
}

TEST(FinishStaged, NeverFollowsLinksUnderVyx) {
  for (const char* at : {".vyx/staging", ".vyx", ".vyx/staging/00000000000000bb"}) {
    SCOPED_TRACE(at);
    TempDir t;
    t.file("home/precious.txt", "mine");
    // Named exactly like the staged copy of a.vyx. Following the link at ...bb would move this
    // text over the page.
    t.file("home/" + PageId::of_file("a.vyx").to_string() + ".bl", "not staged");
    t.file("p/a.vyx", "page");
    const std::string up = std::string(at) == ".vyx" ? "../home" : "../../home";
    // The target has to climb out from the link's own folder: one level for p/.vyx, two for
    // p/.vyx/staging and three for the folder of a single save.
    const std::string deep = std::string(at).ends_with("bb") ? "../../../home" : up;
    t.dir(fs::path(std::string("p/") + at).parent_path().string());
    t.link(std::string("p/") + at, deep);
    Manifest m;
    m.pages.push_back({"a", "a.vyx", PageId::of_file("a.vyx")});
    m.save = "00000000000000bb";
    EXPECT_EQ(finish_staged(t / "p", m, {}), Finished{});
    // Both files are still there: nothing was moved out or deleted through the link.
    EXPECT_EQ(snapshot(t / "home").size(), 2u);
    EXPECT_EQ(slurp(t / "p/a.vyx"), "page");
  }
}

TEST(FinishStaged, APlanThatIsAFifoDoesNotHang) {
  TempDir t;
  SaveJob job = make_project(t / "p", 1);
  t.dir("p/.vyx/staging/00000000000000bb");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. A
  // plain open of the plan would stop the test for good.
  ASSERT_EQ(::mkfifo((t / "p/.vyx/staging/00000000000000bb/plan.json").c_str(), 0600), 0);
  Manifest m = manifest_at(t / "p");
  m.save = "00000000000000bb";
  EXPECT_EQ(finish_staged(t / "p", m, {}), Finished{});
  EXPECT_FALSE(fs::exists(t / "p/.vyx/staging"));
}

TEST(RemoveObsolete, SkipsWhatAPageStillUses) {
  TempDir t;
  t.file("p/A.vyx", "a");
  t.file("p/gone.vyx", "g");
  t.file("p/Cur.vyx", "c");
  // A second name for the same file as Cur.vyx. The names differ, so only comparing the files
  // themselves shows that a page uses it.
  ASSERT_EQ(::link((t / "p/Cur.vyx").c_str(), (t / "p/hard.vyx").c_str()), 0);
  t.file("p/case.vyx", "c2");  // its fold matches a current file that cannot be examined
  t.dir("p/Folder.vyx");
  t.dir("elsewhere");
  t.file("elsewhere/x.vyx", "x");
  t.link("p/L", "../elsewhere");
  t.link("p/link.vyx", "A.vyx");
  TrashBin bin{t / "trash"};
  const std::vector<std::string> obsolete{"A.vyx",      "gone.vyx", "hard.vyx", "case.vyx",
                                          "Folder.vyx", "L/x.vyx",  "link.vyx"};
  const std::vector<std::string> current{"A.vyx", "Cur.vyx", "CASE.vyx"};
  remove_obsolete(t / "p", obsolete, current, bin.fn());
  // Of seven obsolete paths one is left: the others are in use by a page, a folder, a link or
  // reached through a linked folder.
  EXPECT_EQ(bin.calls, (std::vector<fs::path>{t / "p/gone.vyx"}));
}

TEST(CopyMissing, Cases) {
  TempDir t;
  t.file("src/a.png", "image");
  ::chmod((t / "src/a.png").c_str(), 0640);
  t.file("dst/kept.png", "old");
  // The link leads to victim.png outside dst, which does not exist. A copy that wrote through the
  // link would create it.
  t.link("dst/dangling.png", "../victim.png");
  auto copied = copy_missing(t / "src/a.png", t / "dst/deep/a.png");
  ASSERT_TRUE(copied);
  EXPECT_TRUE(*copied);
  EXPECT_EQ(slurp(t / "dst/deep/a.png"), "image");
  // The copy takes over the source's mode, set to 0640 above.
  EXPECT_EQ(fs::status(t / "dst/deep/a.png").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A result of false means that nothing was copied: the target exists already or, as with
  // none.png below, the source is missing. The dangling link gives an error instead.
  EXPECT_EQ(copy_missing(t / "src/a.png", t / "dst/kept.png"), false);
  EXPECT_EQ(slurp(t / "dst/kept.png"), "old");
  EXPECT_EQ(copy_missing(t / "src/none.png", t / "dst/n.png"), false);
  EXPECT_FALSE(copy_missing(t / "src/a.png", t / "dst/dangling.png"));
  EXPECT_FALSE(fs::exists(t / "victim.png"));
  // A copy cut short leaves no target behind, so the next copy tries again.
  internal::FaultSys fault;
  fault.code = ENOSPC;
  for (fault.fail_at = 1;; ++fault.fail_at) {
    // One FaultSys serves all rounds, so the count starts over for fail_at to refer to the current
    // copy.
    fault.calls = 0;
    std::expected<bool, IoError> r;
    {
      internal::SysScope scope(fault);
      r = copy_missing(t / "src/a.png", t / "dst/cut.png");
    }
    if (fault.fail_at > fault.calls) break;
    if (r) continue;  // a failing close of a folder descriptor is harmless
    EXPECT_FALSE(fs::exists(t / "dst/cut.png"))
        << fault.log[static_cast<size_t>(fault.fail_at - 1)];
    // The three entries are kept.png, dangling.png and deep. A temporary file left by the failed
    // copy would make a fourth.
    EXPECT_EQ(std::distance(fs::directory_iterator(t / "dst"), fs::directory_iterator()), 3);
  }
}

TEST(CopyDir, CopiesWhatIsMissingAndRefusesItsOwnInside) {
  TempDir t;
  t.file("src/a.txt", "a");
  t.file("src/sub/b.txt", "b");
  t.file("src/.hidden", "h");
  t.link("src/link.txt", "a.txt");
  t.file("dst/a.txt", "mine");
  ASSERT_TRUE(copy_dir(t / "src", t / "dst"));
  // The file already in dst keeps its content, and neither the hidden file nor the link is copied.
  EXPECT_EQ(snapshot(t / "dst"), (Tree{{"a.txt", "mine"}, {"sub", "/"}, {"sub/b.txt", "b"}}));
  // The source itself counts as inside, and so do targets that do not exist yet.
  for (const char* inside : {"src/sub/copy", "src", "src/new"}) {
    auto r = copy_dir(t / "src", t / inside);
    ASSERT_FALSE(r) << inside;
    EXPECT_EQ(r.error().message, "a folder cannot be copied into a folder inside it");
  }
  // The refusal comes before any folder is made.
  EXPECT_FALSE(fs::exists(t / "src/new"));
}

}  // namespace
}  // namespace pelm::editor::project
