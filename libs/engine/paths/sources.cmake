# Path shapes for the render scene: the cost estimates that choose inline or worker tessellation
# and the mesh state each shape moves through.
set(ENGINE_PATHS_SOURCES
  paths/cost.cpp
  paths/mesh_cell.cpp)
set(ENGINE_PATHS_TESTS
  paths/cost_test.cpp
  paths/mesh_cell_test.cpp)
