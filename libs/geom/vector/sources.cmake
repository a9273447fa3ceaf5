# Vector networks: edge cubics, chains, region fills with holes, bounds.
list(APPEND GEOM_SOURCES
  vector/network.cpp
  vector/plain_holes.cpp
  vector/region.cpp)
list(APPEND GEOM_TESTS
  vector/network_test.cpp)
