# Render entry, element drawing and bounds.
set(RENDER_SOFT_RENDER_SOURCES
  render/bounds.cpp
  render/draw.cpp
  render/geometry.cpp
  render/render_error.cpp
  render/renderer.cpp)
set(RENDER_SOFT_RENDER_TESTS
  render/renderer_test.cpp)
