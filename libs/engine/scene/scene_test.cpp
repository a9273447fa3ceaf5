/*
 * Drives a scene through single deltas and checks the tree, slots, look keys, stored images,
 * queued jobs and log after them. Every test starts with an empty scene and log from the fixture,
 * whose helpers translate between element ids and slots. Worker results are played by hand: a test
 * takes a job from the scene's list, changes the scene or not, and then offers a result under the
 * job's slot and version. Several expectations depend on the exact order of the deltas before
 * them, because slots, versions and look keys are handed out in sequence.
 */
#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>

#include "engine/log/log.h"
#include "engine/paths/path_look.h"
#include "engine/testing/scene_checks.h"

namespace pelm::engine {
namespace {

using namespace testing;
using K = doc::ElementKindCases;

class SceneTest : public ::testing::Test {
 protected:
  Applied apply(const Delta& d) { return scene.apply(d, log); }
  // The id must be live, as neither step is checked. The reference points into the scene's node
  // vector, so it must not be kept across a delta that may add or remove nodes.
  const Node& node(uint64_t id) { return *scene.node(*scene.slot_of(doc::Id{id})); }
  uint64_t key(uint64_t id) { return node(id).look.look_key; }
  // Gives ids in sibling order; no id stands for the top level, whose list is `roots`.
  std::vector<uint64_t> children(std::optional<uint64_t> id) {
    const std::vector<uint32_t>& list = id ? node(*id).children : scene.roots;
    std::vector<uint64_t> out;
    for (uint32_t s : list) out.push_back(scene.node(s)->id.value);
    return out;
  }
  Scene scene;
  Log log;
};

TEST_F(SceneTest, DeleteFreesTheSubtreeAndSlotsAreReusedLastFreedFirst) {
  apply(up(1, {}, 0, frame()));
  apply(up(2, 1, 0, frame()));
  apply(up(3, 2, 0, frame()));
  apply(up(4, 1, 1, frame()));
  apply(up(5, {}, 1, frame()));
  EXPECT_TRUE(apply(Delta::Delete{doc::Id{1}}).is<Applied::Rebuild>());
  expect_tree_sound(scene);
  EXPECT_EQ(scene.live(), 1u);
  for (uint64_t id : {1, 2, 3, 4}) EXPECT_FALSE(scene.slot_of(doc::Id{id}));
  // Freed depth-first, last child first: 1 (slot 0), then 4 (slot 3), 2 (slot 1), 3 (slot 2).
  EXPECT_EQ(scene.free_slots, (std::vector<uint32_t>{0, 3, 1, 2}));
  apply(up(6, {}, 0, frame()));
  apply(up(7, {}, 0, frame()));
  // New nodes take slots from the back of the free list {0, 3, 1, 2}, so element 6 gets slot 2 and
  // element 7 gets slot 1.
  EXPECT_EQ(*scene.slot_of(doc::Id{6}), 2u);
  EXPECT_EQ(*scene.slot_of(doc::Id{7}), 1u);
  // Both were inserted at index 0, so the later one, 7, stands before 6, and 5 is pushed to the
  // end.
  EXPECT_EQ(children(std::nullopt), (std::vector<uint64_t>{7, 6, 5}));
  expect_tree_sound(scene);
}

TEST_F(SceneTest, RefusedDeltasLogOneMessageAndChangeNothing) {
  apply(up(1, {}, 0, frame()));
  const uint64_t v = scene.version;
  struct Case {
    Delta delta;
    const char* message;
  };
  // Messages print ids as sixteen hexadecimal digits, so 10, 11, 12 and 13 appear as a, b, c and
  // d.
  const Case cases[] = {
      {Delta::Delete{doc::Id{9}}, "delta: delete of unknown element 0000000000000009"},
      {Delta::Reparent{doc::Id{9}, std::nullopt, 0}, "delta: reparent of unknown element 0000000000000009"},
      {Delta::Transform{doc::Id{10}, doc::delta::IDENTITY}, "delta: transform of unknown element 000000000000000a"},
      {Delta::Reparent{doc::Id{1}, doc::Id{11}, 0},
       "delta: element 0000000000000001 placed under unknown parent 000000000000000b"},
      {up(12, 13, 0, frame()), "delta: element 000000000000000c placed under unknown parent 000000000000000d"},
      {Delta::Reparent{doc::Id{1}, doc::Id{1}, 0}, "delta: reparenting 0000000000000001 under its own subtree"},
      {up(1, 1, 0, frame()), "delta: upsert places 0000000000000001 under its own subtree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_TRUE(apply(c.delta).is<Applied::Ignored>());
    EXPECT_TRUE(apply(c.delta).is<Applied::Ignored>());  // the same message again: one entry
    // Taking the messages also empties the log, so each case is compared with its own entry alone.
    EXPECT_EQ(log.take(), std::vector<std::string>{c.message});
    EXPECT_EQ(scene.live(), 1u);
    expect_tree_sound(scene);
  }
  // Only the refused upsert of a live element advanced the version (twice).
  EXPECT_EQ(scene.version, v + 2);
}

TEST_F(SceneTest, ReparentRefusesCyclesAndPlacesByIndex) {
  apply(up(1, {}, 0, frame()));
  apply(up(2, 1, 0, frame()));
  apply(up(3, 2, 0, frame()));
  apply(up(4, {}, 1, frame()));
  // The chain is 1, 2, 3 from the top, so placing 1 under 3 would cut all three off from the roots
  // in a ring.
  EXPECT_TRUE(apply(Delta::Reparent{doc::Id{1}, doc::Id{3}, 0}).is<Applied::Ignored>());
  EXPECT_EQ(log.take(), std::vector<std::string>{"delta: reparenting 0000000000000001 under its own subtree"});
  EXPECT_EQ(children(1), (std::vector<uint64_t>{2}));
  // Same parent and position: nothing moves, still a rebuild.
  EXPECT_TRUE(apply(Delta::Reparent{doc::Id{4}, std::nullopt, 1}).is<Applied::Rebuild>());
  EXPECT_EQ(children(std::nullopt), (std::vector<uint64_t>{1, 4}));
  // Past the end appends; within the same list the index counts after removal.
  EXPECT_TRUE(apply(Delta::Reparent{doc::Id{4}, doc::Id{2}, 99}).is<Applied::Rebuild>());
  EXPECT_EQ(children(2), (std::vector<uint64_t>{3, 4}));
  // The list is {3, 4}. Taking 4 out leaves {3}, and index 0 puts it in front.
  apply(Delta::Reparent{doc::Id{4}, doc::Id{2}, 0});
  EXPECT_EQ(children(2), (std::vector<uint64_t>{4, 3}));
  // Taking 4 out of {4, 3} leaves {3}, so index 1 is the end. Counted before removal, index 1
  // would be the place in front of 3 and nothing would move.
  apply(Delta::Reparent{doc::Id{4}, doc::Id{2}, 1});
  EXPECT_EQ(children(2), (std::vector<uint64_t>{3, 4}));
  expect_tree_sound(scene);
}

TEST_F(SceneTest, TransformPatchesOnlyTheTransform) {
  apply(up(1, {}, 0, frame()));
  // A copy, because a reference would show the node after the change and every comparison below
  // would hold trivially.
  const Node before = node(1);
  const doc::delta::Matrix m{2, 0, 0, 2, 5, 6};
  Applied a = apply(Delta::Transform{doc::Id{1}, m});
  ASSERT_TRUE(a.is<Applied::Patch>());
  EXPECT_EQ(std::get<Applied::Patch>(a.v).slot, 0u);
  EXPECT_EQ(node(1).transform, m);
  EXPECT_EQ(node(1).look.look_key, before.look.look_key);
  EXPECT_EQ(node(1).look.version, before.look.version);
  // Compares pointers: the payload is still the same object, so the new matrix lives in the node
  // alone.
  EXPECT_EQ(node(1).payload, before.payload);
}

TEST_F(SceneTest, CameraAndViewportAreHandedBack) {
  Applied c = apply(Delta::Camera{1, 2, 3});
  ASSERT_TRUE(c.is<Applied::Camera>());
  // The three values sent are all different, so fields handed back in the wrong order would be
  // noticed.
  EXPECT_EQ(std::get<Applied::Camera>(c.v).zoom, 3);
  Applied v = apply(Delta::Viewport{800, 600, 2});
  ASSERT_TRUE(v.is<Applied::Viewport>());
  EXPECT_EQ(std::get<Applied::Viewport>(v.v).scale, 2);
}

// Adds both the fill that names the source and the entry in `images` that ties the source to its
// id. The payload is taken by value, so the caller's frame is unchanged.
ElementPayload with_image(ElementPayload p, std::string src) {
  doc::FillLayer f;
  f.paint = doc::PaintCases::Image{doc::ImageFill{.src = src}};
  p.fills.push_back(f);
  p.images.push_back(doc::delta::ImageRef{src, doc::delta::image_id(src)});
  return p;
}

// The bytes are one repeated value and no real picture; these tests look only at how many there
// are and which value they hold.
Delta image(const std::string& src, size_t bytes, uint8_t fill = 1) {
  return Delta::Image{doc::delta::image_id(src), 0, 0, doc::delta::ImageFormat::Png,
                      std::vector<uint8_t>(bytes, fill)};
}

TEST_F(SceneTest, ClearKeepsImagesCountersAndJobs) {
  apply(image("a.png", 10));
  apply(up(1, {}, 0, with_image(frame(), "a.png")));
  const uint64_t v = scene.version, serial = scene.look_serial;
  EXPECT_TRUE(apply(Delta::Clear{}).is<Applied::Rebuild>());
  EXPECT_TRUE(scene.nodes.empty() && scene.roots.empty() && scene.ids.empty() && scene.looks.empty());
  // If the counter restarted, a job made before the clear could match a new node that reuses its
  // slot and version.
  EXPECT_EQ(scene.version, v);
  EXPECT_EQ(scene.look_serial, serial);
  const doc::delta::ImageId id = doc::delta::image_id("a.png");
  // No element refers to the image any more, but its ten bytes are far below the default budget.
  ASSERT_TRUE(scene.images.contains(id));
  EXPECT_EQ(scene.image_paths.at(id), "a.png");
  Applied a = apply(image("a.png", 12, 7));
  ASSERT_TRUE(a.is<Applied::Image>());
  EXPECT_EQ(scene.images.at(id).bytes->size(), 12u);
  apply(up(1, {}, 0, with_image(frame(), "a.png")));
  // The element refers to the image by id, so it finds the replaced bytes, whose fill value is 7.
  EXPECT_EQ(scene.images.at(id).bytes->at(0), 7);
  EXPECT_GT(scene.version, v);
}

TEST_F(SceneTest, UnreferencedImagesAreKeptOnlyWithinTheBudget) {
  constexpr size_t MIB = 1 << 20;
  scene.set_image_budget(4 * MIB);
  // A referenced image is never dropped, whatever the budget.
  apply(image("kept.png", 6 * MIB));
  apply(up(100, {}, 0, with_image(frame(), "kept.png")));
  for (int i = 0; i < 40; ++i) {
    const std::string src = "img" + std::to_string(i) + ".png";
    apply(image(src, MIB));
    apply(up(1, {}, 0, with_image(frame(), src)));
    // Deleting the only element that uses the image makes it unreferenced, so each round adds 1
    // MiB to what counts against the budget of 4.
    apply(Delta::Delete{doc::Id{1}});
    EXPECT_LE(scene.unreferenced_image_bytes(), 4 * MIB);
  }
  EXPECT_TRUE(scene.images.contains(doc::delta::image_id("kept.png")));
  // The newest four unreferenced images stay; older ones went with their source paths.
  EXPECT_EQ(scene.images.size(), 5u);
  EXPECT_TRUE(scene.images.contains(doc::delta::image_id("img39.png")));
  EXPECT_TRUE(scene.images.contains(doc::delta::image_id("img36.png")));
  EXPECT_FALSE(scene.images.contains(doc::delta::image_id("img35.png")));
  EXPECT_FALSE(scene.image_paths.contains(doc::delta::image_id("img0.png")));
  EXPECT_TRUE(scene.image_paths.contains(doc::delta::image_id("kept.png")));
  // Referencing an unreferenced image again takes it out of the budget's reach.
  apply(up(2, {}, 0, with_image(frame(), "img36.png")));
  // Lowering the budget trims at once: 37, 38 and 39 go, and the two referenced images stay.
  scene.set_image_budget(0);
  EXPECT_EQ(scene.images.size(), 2u);
  EXPECT_TRUE(scene.images.contains(doc::delta::image_id("img36.png")));
  // Clear makes every image unreferenced.
  apply(Delta::Clear{});
  // The budget is still 0, so the two images are dropped as soon as the clear releases them.
  EXPECT_TRUE(scene.images.empty());
  EXPECT_EQ(scene.unreferenced_image_bytes(), 0u);
}

TEST_F(SceneTest, LookKeysFollowAppearanceNotPosition) {
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  apply(up(1, {}, 0, frame(0, 0)));
  const uint64_t k1 = key(1);
  apply(up(1, {}, 0, frame(30, 40)));
  // Element 1 was the only one of its appearance, so the key has to survive the replacement of the
  // payload it was made for.
  EXPECT_EQ(key(1), k1);
  apply(up(2, {}, 1, frame(-5, 7)));
  EXPECT_EQ(key(2), k1);
  apply(up(1, {}, 0, frame(30, 40, 100, 50, 201)));
  // A key equal to `look_serial` is the one handed out last, which shows that a new key was made
  // rather than an old one found.
  EXPECT_EQ(key(1), scene.look_serial);
  EXPECT_NE(key(1), k1);
  // A NaN (unresolved token) value keeps its key when the element moves.
  ElementPayload nan = frame(0, 0);
  // An ordinary comparison finds a NaN unequal to itself and would give the element a new key on
  // every move, so the bits have to be compared.
  nan.opacity = doc::Bound<double>{NaN, std::string("fade")};
  apply(up(3, {}, 2, nan));
  const uint64_t k3 = key(3);
  nan.rect.x = 90;
  // Entry 4 is a translation of the matrix and counts as position, just as x of the box does.
  nan.matrix[4] = 90;
  apply(up(3, {}, 2, nan));
  EXPECT_EQ(key(3), k3);
  // Equal apart from the scale part of the matrix: different keys.
  ElementPayload scaled = frame(-5, 7);
  scaled.matrix[0] = 2;
  apply(up(4, {}, 3, scaled));
  EXPECT_NE(key(4), key(2));
  // Once every payload of an appearance is gone, the next one gets a new key.
  apply(Delta::Delete{doc::Id{2}});
  apply(Delta::Delete{doc::Id{4}});
  apply(up(5, {}, 0, frame(1, 1)));
  // Element 2 was the last with the plain look, since 1 had changed before. Element 5 looks the
  // same as 2 did, yet finds no live entry and gets the newest key.
  EXPECT_EQ(key(5), scene.look_serial);
}

TEST_F(SceneTest, AppearanceHashSeparatesEveryCompareField) {
  // Payloads that differ only past the first fill: a stroke colour, a gradient stop, an effect.
  ElementPayload base = frame();
  doc::StrokeLayer s;
  s.paint = solid_paint(0, 0, 0);
  base.strokes.push_back(s);
  doc::delta::Bytes scratch;
  std::vector<ElementPayload> variants;
  // The first of these equals the base itself; the other seven differ from it in one colour
  // channel of the stroke.
  for (uint8_t c = 0; c < 8; ++c) {
    ElementPayload p = base;
    p.strokes[0].paint = solid_paint(c, 0, 0);
    variants.push_back(p);
  }
  ElementPayload grad = base;
  grad.fills[0].paint = doc::PaintCases::Linear{.angle = 0, .stops = {}};
  variants.push_back(grad);
  ElementPayload fx = base;
  fx.effects.resize(1);
  variants.push_back(fx);
  std::unordered_set<uint64_t> hashes;
  for (const ElementPayload& p : variants) hashes.insert(appearance_hash(p, scratch));
  // The set keeps one of each value, so equal sizes mean that no two of the ten payloads share a
  // hash.
  EXPECT_EQ(hashes.size(), variants.size());
  ElementPayload moved = base;
  moved.rect.x = 77;
  moved.matrix[5] = 13;
  EXPECT_EQ(appearance_hash(moved, scratch), appearance_hash(base, scratch));
  EXPECT_TRUE(same_look(moved, base));
}

// Gives one element 20000 looks in turn. Every look but the current one is dead, so the buckets
// stay small only if dead entries are removed along the way.
TEST_F(SceneTest, BucketsStayProportionalToThePage) {
  for (uint32_t i = 0; i < 20000; ++i) {
    ElementPayload p = frame();
    // Spreads the counter over the colour channels so that no colour repeats: 300 becomes 44, 1,
    // 0.
    p.fills[0].paint = solid_paint(uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16));
    apply(up(1, {}, 0, p));
  }
  // Only one appearance is live at the end; the bound leaves room for dead entries that have not
  // been swept yet.
  EXPECT_LT(scene.looks.size(), 2100u);
  // Counts one new key per colour, so no look was mistaken for an earlier one.
  EXPECT_EQ(scene.look_serial, 20000u);
}

TEST_F(SceneTest, KindsAreClassifiedWithTheirWarningsOnce) {
  auto with = [](doc::ElementKind k) {
    ElementPayload p = frame();
    p.kind = std::move(k);
    return p;
  };
  auto other = [&](std::string head) {
    return with(K::Other{doc::Box<std::pair<std::string, std::string>>({head, ""})});
  };
  ElementPayload arc = with(K::Circle{});
  // The ratio alone moves the circle from the box class to the path class; its shape argument
  // stays 1.
  arc.ratio = 0.5;
  struct Case {
    const char* name;
    ElementPayload payload;
    LookClass klass;
    uint8_t arg;
    const char* warning;
  };
  const Case cases[] = {
      {"frame", with(K::Frame{}), LookClass::Box, 0, nullptr},
      {"circle", with(K::Circle{}), LookClass::Box, 1, nullptr},
      {"ring", arc, LookClass::Path, 1, nullptr},
      {"svg", with(K::Svg{}), LookClass::Skipped, 0, "svg(...) elements are not rendered yet: skipped"},
      {"clone", with(K::Clone{}), LookClass::Box, 0, "clone(...) sources are not resolved: drawn as a frame"},
      {"boolean", with(K::Boolean{doc::BoolOp::Exclude}), LookClass::Boolean, 3, nullptr},
      {"mask", with(K::Mask{}), LookClass::Mask, 0, nullptr},
      {"directive", with(K::Directive{}), LookClass::Directive, 0, nullptr},
      {"line head", other("line"), LookClass::Skipped, 0, "line(...) with arguments that do not parse: skipped"},
      {"inst head", other("inst"), LookClass::Box, 0, nullptr},
      {"empty head", other(""), LookClass::Box, 0, nullptr},
      {"odd head", other("blob"), LookClass::Box, 0, "unknown element type blob drawn as a frame"},
  };
  uint64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first round inserts the element and the next two replace it, yet the warning may appear
    // only once.
    for (int i = 0; i < 3; ++i) apply(up(id, {}, 0, c.payload));
    EXPECT_EQ(node(id).look.klass, c.klass);
    EXPECT_EQ(node(id).look.shape_arg, c.arg);
    const std::vector<std::string> entries = log.take();
    if (c.warning) {
      EXPECT_EQ(entries, std::vector<std::string>{c.warning});
    } else {
      // The message is evaluated only when the check fails, so `front` is not called on an empty
      // list.
      EXPECT_TRUE(entries.empty()) << entries.front();
    }
    ++id;
  }
}

// Makes a text of an exact size to probe both limits. With 10 bytes and 1025 spans the ranges run
// past the end of the text; that case is only queued and never laid out here.
ElementPayload text_of(size_t bytes, size_t spans) {
  doc::TextStyle style;
  style.content = std::string(bytes, 'a');
  ElementPayload p = frame();
  p.kind = K::Text{doc::Box<doc::TextStyle>(style)};
  p.text_box = doc::delta::TextBox{};
  p.spans.resize(spans);
  for (size_t i = 0; i < spans; ++i) p.spans[i].range = std::pair<uint32_t, uint32_t>(i, i + 1);
  return p;
}

TEST_F(SceneTest, LongTextsGoToAWorker) {
  struct Case {
    size_t bytes, spans;
    bool pending;
  };
  uint64_t id = 1;
  // Both limits are inclusive: 16384 bytes with 1024 spans is laid out at once, and one more of
  // either sends the text to a worker.
  for (const Case& c : {Case{16384, 1024, false}, Case{16385, 1, true}, Case{10, 1025, true}}) {
    SCOPED_TRACE(id);
    // Jobs stay listed until someone takes them, so the list is emptied for the count below to
    // cover this case alone.
    scene.layout_jobs.clear();
    apply(up(id, {}, 0, text_of(c.bytes, c.spans)));
    const Look& look = node(id).look;
    EXPECT_EQ(look.text_pending, c.pending);
    EXPECT_EQ(look.text.has_value(), !c.pending);
    ASSERT_EQ(scene.layout_jobs.size(), c.pending ? 1u : 0u);
    if (c.pending) {
      EXPECT_EQ(scene.layout_jobs[0].version, look.version);
      EXPECT_EQ(scene.layout_jobs[0].slot, *scene.slot_of(doc::Id{id}));
    }
    ++id;
  }
}

TEST_F(SceneTest, WorkerResultsLandOnlyOnTheVersionTheyWereMadeFor) {
  apply(up(1, {}, 0, text_of(20000, 1)));
  // A copy, because the next upsert appends to the list and may move its storage.
  LayoutJob stale = scene.layout_jobs.back();
  apply(up(1, {}, 0, text_of(20001, 1)));
  LayoutJob fresh = scene.layout_jobs.back();
  // The slot is right and the node does wait for a text, but for that of the second upsert, so the
  // version alone decides.
  EXPECT_FALSE(scene.set_text(stale.slot, stale.version, TextLook{}));
  EXPECT_TRUE(node(1).look.text_pending);
  const uint64_t k = key(1);
  EXPECT_TRUE(scene.set_text(fresh.slot, fresh.version, TextLook{}));
  EXPECT_FALSE(node(1).look.text_pending);
  // The new key is computed from the old one, so nodes that shared a key before their texts
  // arrived can still share one afterwards.
  EXPECT_EQ(key(1), k ^ 0x7e571a1d00000000ULL);
  // An accepted result gives the node a new version, since what it draws has changed.
  EXPECT_EQ(node(1).look.version, scene.version);
  // A repeated result is no longer awaited.
  EXPECT_FALSE(scene.set_text(fresh.slot, fresh.version, TextLook{}));
  // After delete and slot reuse the old job's slot holds another node.
  apply(up(2, {}, 0, text_of(20000, 1)));
  LayoutJob job = scene.layout_jobs.back();
  apply(Delta::Delete{doc::Id{2}});
  apply(up(3, {}, 0, text_of(20000, 1)));
  // Element 3 took over the slot that 2 had just freed and is waiting for a text as well. Only the
  // version shows that this result is not its own.
  EXPECT_FALSE(scene.set_text(job.slot, job.version, TextLook{}));
  EXPECT_FALSE(scene.drop_text(job.slot, job.version));
  LayoutJob third = scene.layout_jobs.back();
  // Dropping the awaited job ends the wait without a text, so the node is not left pending.
  EXPECT_TRUE(scene.drop_text(third.slot, third.version));
  EXPECT_FALSE(node(3).look.text_pending);
}

// Lays 20001 points out in rows of 100, all at different places. The tests below rely on this
// count being enough for a paths job.
ElementPayload heavy() {
  doc::VectorNetwork net;
  for (uint32_t i = 0; i < 20001; ++i) net.nodes.push_back(doc::VNode{i, double(i % 100), double(i / 100), {}, {}});
  ElementPayload p = frame();
  p.kind = K::Vector{doc::Box<doc::VectorNetwork>(std::move(net))};
  return p;
}

TEST_F(SceneTest, HeavyNetworksKeepTheirOldPathsUntilTheWorkerAnswers) {
  apply(up(1, {}, 0, heavy()));
  ASSERT_EQ(scene.paths_jobs.size(), 1u);
  PathsJob first = scene.paths_jobs.back();
  EXPECT_TRUE(node(1).look.paths_pending);
  // The node's look owns the token and the job only watches it, so a worker can tell whether its
  // work is still wanted.
  EXPECT_FALSE(first.token.expired());
  PathPaint paint;
  // An empty set of paths will do, as only the identity of the object is compared below.
  auto paths = PathLook::create({});
  EXPECT_TRUE(scene.set_paths(first.slot, first.version, paths));
  // Accepting the paths releases the token, so a second worker holding the same job would skip it.
  EXPECT_TRUE(first.token.expired());
  EXPECT_EQ(node(1).look.path_look, paths);
  // Re-upserted: the paths stay while the new job runs; the old token is gone.
  const std::shared_ptr<const PathLook> old = node(1).look.path_look;
  ElementPayload again = heavy();
  // Only the position changes, yet the upsert queues a new job; the element is not left blank
  // meanwhile, because it keeps the earlier paths.
  again.rect.x = 5;
  apply(up(1, {}, 0, again));
  PathsJob second = scene.paths_jobs.back();
  EXPECT_EQ(node(1).look.path_look, old);
  const uint64_t k = key(1);
  // Null is a valid answer: it ends the wait and takes the place of the old paths.
  EXPECT_TRUE(scene.set_paths(second.slot, second.version, nullptr));
  // The key is turned left by 7 bits and then mixed with a constant: a key of 2 would become 0x100
  // and then 0x9b7b.
  EXPECT_EQ(key(1), std::rotl(k, 7) ^ 0x9a7b);
  EXPECT_EQ(node(1).look.path_look, nullptr);
  // A later upsert that is not heavy releases the token of the pending job.
  apply(up(1, {}, 0, heavy()));
  PathsJob third = scene.paths_jobs.back();
  apply(up(1, {}, 0, frame()));
  EXPECT_TRUE(third.token.expired());
  // The node is live but waits for no paths, so the late answer is refused.
  EXPECT_FALSE(scene.set_paths(third.slot, third.version, nullptr));
}

TEST_F(SceneTest, BurstsCountUpsertsThatFollowClosely) {
  apply(up(1, {}, 0, frame()));
  EXPECT_EQ(node(1).burst, 0u);
  // Inserting an element is not a change, so the time stays unset and the count starts at 0.
  EXPECT_FALSE(node(1).changed_at);
  apply(up(1, {}, 0, frame(1)));
  EXPECT_EQ(node(1).burst, 1u);
  apply(up(1, {}, 0, frame(2)));
  apply(up(1, {}, 0, frame(3)));
  EXPECT_EQ(node(1).burst, 3u);
  std::this_thread::sleep_for(std::chrono::milliseconds(510));
  apply(up(1, {}, 0, frame(4)));
  // After a pause of 510 ms the count starts over at 1, not 0, because the upsert that ends the
  // pause is itself a change. The checks above need the first four upserts to run without such a
  // pause.
  EXPECT_EQ(node(1).burst, 1u);
}

}  // namespace
}  // namespace pelm::engine
