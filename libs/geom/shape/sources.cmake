list(APPEND GEOM_SOURCES
  shape/arc.cpp
  shape/outline.cpp
  shape/shapes.cpp)
list(APPEND GEOM_TESTS
  shape/arc_test.cpp
  shape/outline_test.cpp
  shape/shapes_test.cpp)
