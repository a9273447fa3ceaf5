# Curve fitting: cubics through runs of points, simplification and arc-length walks.
list(APPEND GEOM_SOURCES
  fit/fit.cpp)
list(APPEND GEOM_TESTS
  fit/fit_test.cpp)
