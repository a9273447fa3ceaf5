# Path shapes for the render scene: the cost estimates that choose inline or worker tessellation.
set(ENGINE_PATHS_SOURCES
  paths/cost.cpp)
set(ENGINE_PATHS_TESTS
  paths/cost_test.cpp)
