# Pixel surfaces, clips, compositing, blends, sampling and PNG dumps.
set(RENDER_SOFT_SURFACE_SOURCES
  surface/affine.cpp
  surface/blend.cpp
  surface/blit.cpp
  surface/clip.cpp
  surface/composite.cpp
  surface/png.cpp
  surface/sample.cpp
  surface/surface.cpp
  surface/weights.cpp)
set(RENDER_SOFT_SURFACE_TESTS
  surface/blend_test.cpp
  surface/blit_test.cpp
  surface/clip_test.cpp
  surface/composite_test.cpp
  surface/png_test.cpp
  surface/surface_test.cpp)
