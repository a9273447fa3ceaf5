list(APPEND GEOM_SOURCES
  line/line.cpp)
list(APPEND GEOM_TESTS
  line/line_test.cpp)
