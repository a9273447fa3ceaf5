# Fill painting: solid colours, gradients, images and the per-shape coverage cache.
set(RENDER_SOFT_PAINT_SOURCES
  paint/coverage.cpp
  paint/fill.cpp
  paint/gradient.cpp
  paint/image.cpp
  paint/shade.cpp
  paint/stroke.cpp
  paint/stroke_element.cpp)
set(RENDER_SOFT_PAINT_TESTS
  paint/coverage_test.cpp
  paint/gradient_test.cpp
  paint/image_test.cpp
  paint/stroke_test.cpp)
