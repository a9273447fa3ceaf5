# Display list and the reference painter.
list(APPEND GUI_SOURCES
  paint/blur.cpp
  paint/display_list.cpp
  paint/painter.cpp
  paint/shapes.cpp)
list(APPEND GUI_TEST_SOURCES
  paint/painter_test.cpp)
