# Display list and the reference painter.
list(APPEND GUI_SOURCES
  paint/blur.cpp
  paint/box_coverage.cpp
  paint/display_list.cpp
  paint/painter.cpp
  paint/shapes.cpp)
list(APPEND GUI_TEST_SOURCES
  paint/box_coverage_test.cpp
  paint/painter_test.cpp)
