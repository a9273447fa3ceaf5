list(APPEND GEOM_SOURCES
  path/cubic.cpp
  path/flatten.cpp
  path/hash.cpp
  path/matrix.cpp
  path/path.cpp)
list(APPEND GEOM_TESTS
  path/cubic_test.cpp
  path/path_test.cpp)
