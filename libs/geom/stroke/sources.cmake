list(APPEND GEOM_SOURCES
  stroke/cap.cpp
  stroke/cap_plan.cpp
  stroke/outline.cpp
  stroke/raster_bridge.cpp
  stroke/style.cpp
  stroke/tess_path.cpp)
list(APPEND GEOM_TESTS
  stroke/cap_plan_test.cpp
  stroke/outline_test.cpp
  stroke/raster_bridge_test.cpp
  stroke/style_test.cpp)
