# The pencil: freehand samples, rests as corners, and the stroke fitted into cubics.
list(APPEND GEOM_SOURCES
  pencil/pencil.cpp)
list(APPEND GEOM_TESTS
  pencil/pencil_test.cpp)
