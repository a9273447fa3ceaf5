# Path shapes for the render scene: the cost estimates that choose inline or worker tessellation,
# the mesh state each shape moves through, the shapes with their keys, meshes and coverage, and
# the ordered paints of an element's path look.
set(ENGINE_PATHS_SOURCES
  paths/cost.cpp
  paths/element_paths.cpp
  paths/mesh_cell.cpp
  paths/path_look.cpp
  paths/path_shape.cpp
  paths/shape_coverage.cpp
  paths/shape_mesh.cpp)
set(ENGINE_PATHS_TESTS
  paths/cost_test.cpp
  paths/element_paths_test.cpp
  paths/mesh_cell_test.cpp
  paths/path_look_test.cpp
  paths/path_shape_jobs_test.cpp
  paths/path_shape_test.cpp)
