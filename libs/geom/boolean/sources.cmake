# Boolean operations: operand trees evaluated into polygon shapes through the polygon library.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GEOM_CLIPPER REQUIRED IMPORTED_TARGET polyclipping)
list(APPEND GEOM_DEPS PkgConfig::GEOM_CLIPPER)
list(APPEND GEOM_SOURCES
  boolean/budget.cpp
  boolean/clipper_bridge.cpp
  boolean/operand.cpp)
list(APPEND GEOM_TESTS
  boolean/operand_test.cpp)
# The tessellator serves the tests as an independent oracle of boolean areas.
pkg_check_modules(GEOM_GLU REQUIRED IMPORTED_TARGET glu)
list(APPEND GEOM_TEST_DEPS PkgConfig::GEOM_GLU)
list(APPEND GEOM_TESTS testing/glu_oracle.cpp)
