list(APPEND DOC_SOURCES
  layout/compute.cpp
  layout/flow.cpp
  layout/measure.cpp
  layout/place.cpp
  layout/relayout.cpp
  layout/results.cpp
  layout/sizing.cpp)
list(APPEND DOC_TESTS
  layout/dense_map_test.cpp
  layout/layout_test.cpp
  layout/measure_test.cpp
  layout/relayout_test.cpp)
list(APPEND DOC_DEPS pelm_flex)
