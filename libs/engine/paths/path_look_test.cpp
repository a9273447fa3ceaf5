/*
 * Checks that a look's key tells paints apart and is the same when the same paints are given
 * again. One base paint is varied a field at a time, each variant becomes a look of its own, and
 * the keys are gathered in a set where a collision would show as a missing entry. A last pair of
 * looks swaps two paints to test the order.
 */
#include "engine/paths/path_look.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/lens/lens.h"
#include "engine/paint/gradients.h"
#include "engine/paths/path_shape.h"

namespace pelm::engine {
namespace {

// Different sides give different geometry and so different shape keys, which is all the tests need
// from these shapes.
std::shared_ptr<const PathShape> square(double side) {
  geom::Path p;
  p.move_to(0, 0);
  p.line_to(side, 0);
  p.line_to(side, side);
  p.close();
  return PathShape::create(FillRecipe{{p}}, 0.25);
}

TEST(PathLook, EmptyListGivesNoLook) { EXPECT_FALSE(PathLook::create({})); }

// Every single change of a paint moves the key, and so does the order of the paints.
TEST(PathLook, KeyDependsOnEveryPaintAndTheirOrder) {
  auto a = square(1), b = square(2);
  auto grad = std::make_shared<Gradient>();
  grad->key = 77;
  auto grad2 = std::make_shared<Gradient>();
  grad2->key = 78;
  auto lens = std::make_shared<const LensPaint>(LensPaint{Glass{}});
  Inner effect;
  effect.color = {0, 0, 0, 0.5f};
  effect.offset = {1, 2};
  effect.sigma = 3;
  effect.spread = 1;
  const PathPaint plain{{1, 0, 0, 1}, nullptr, a, PathPaint::Plain{}};
  std::vector<PathPaint> variants = {
      plain,
      PathPaint{{1, 0, 0, 1}, nullptr, b, PathPaint::Plain{}},
      PathPaint{{1, 0, 0.5f, 1}, nullptr, a, PathPaint::Plain{}},
      PathPaint{{1, 0, 0, 1}, grad, a, PathPaint::Plain{}},
      PathPaint{{1, 0, 0, 1}, grad2, a, PathPaint::Plain{}},
      PathPaint{{1, 0, 0, 1}, nullptr, a, PathPaint::Blur{2}},
      PathPaint{{1, 0, 0, 1}, nullptr, a, PathPaint::Blur{3}},
      PathPaint{{1, 0, 0, 1}, nullptr, a, PathPaint::Lens{lens}},
      PathPaint{{1, 0, 0, 1}, nullptr, a, PathPaint::Inner{effect, false}},
      PathPaint{{1, 0, 0, 1}, nullptr, a, PathPaint::Inner{effect, true}},
  };
  // The unary plus turns each lambda into a plain function pointer, giving the list one common
  // element type. Each change starts from a fresh copy of `effect`, so the five changes do not add
  // up.
  for (auto change : {+[](Inner& e) { e.offset[0] += 1; }, +[](Inner& e) { e.offset[1] += 1; },
                      +[](Inner& e) { e.sigma += 1; }, +[](Inner& e) { e.spread += 1; },
                      +[](Inner& e) { e.blend = 2; }}) {
    Inner e = effect;
    change(e);
    variants.push_back(PathPaint{{1, 0, 0, 1}, nullptr, a, PathPaint::Inner{e, false}});
  }
  std::set<uint64_t> keys;
  for (const PathPaint& p : variants) keys.insert(PathLook::create({p})->key);
  // Ten listed variants and five changed effects must give 15 distinct keys.
  EXPECT_EQ(keys.size(), variants.size());
  EXPECT_EQ(PathLook::create({plain})->key, PathLook::create({plain})->key);

  auto ab = PathLook::create({variants[0], variants[5]});
  auto ba = PathLook::create({variants[5], variants[0]});
  EXPECT_NE(ab->key, ba->key);
  EXPECT_EQ(ab->paints.size(), 2u);
  EXPECT_EQ(ab->paints[1].kind, variants[5].kind);
}

}  // namespace
}  // namespace pelm::engine
