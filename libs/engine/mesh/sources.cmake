# Triangle meshes for the path shaders: fills through the system's polygon tessellator after a
# bounded crossing check, with de-duplication, boundaries, extrusions, fold depths and fringes.
set(ENGINE_MESH_SOURCES
  mesh/internal/contours.cpp
  mesh/internal/crossings.cpp
  mesh/internal/glu_fill.cpp
  mesh/internal/stroker.cpp
  mesh/mesh.cpp)
set(ENGINE_MESH_TESTS
  mesh/mesh_test.cpp
  mesh/stroke_mesh_test.cpp)
