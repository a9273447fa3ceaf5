# Render entry, element drawing and bounds.
set(RENDER_SOFT_RENDER_SOURCES
  render/bounds.cpp
  render/cx.cpp
  render/draw.cpp
  render/effects.cpp
  render/geometry.cpp
  render/groups.cpp
  render/render_error.cpp
  render/renderer.cpp)
set(RENDER_SOFT_RENDER_TESTS
  render/bad_input_test.cpp
  render/band_test.cpp
  render/effects_golden_test.cpp
  render/effects_test.cpp
  render/groups_test.cpp
  render/memory_limit_test.cpp
  render/renderer_test.cpp)
