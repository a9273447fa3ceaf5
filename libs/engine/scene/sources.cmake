# The engine scene store: nodes, tree placement, delta application, element upserts with their
# look keys, stored images, and the acceptance of worker results.
set(ENGINE_SCENE_SOURCES
  scene/scene.cpp
  scene/upsert.cpp)
set(ENGINE_SCENE_TESTS
  scene/scene_property_test.cpp
  scene/scene_jobs_test.cpp
  scene/scene_test.cpp)
