# Fill painting: solid colours, gradients, images and the per-shape coverage cache.
set(RENDER_SOFT_PAINT_SOURCES
  paint/fill.cpp)
set(RENDER_SOFT_PAINT_TESTS)
