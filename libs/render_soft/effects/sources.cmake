# Blur and spread arithmetic and the rectangle helpers they pad regions with.
set(RENDER_SOFT_EFFECTS_SOURCES
  effects/blur.cpp
  effects/irect.cpp
  effects/spread.cpp)
set(RENDER_SOFT_EFFECTS_TESTS
  effects/blur_test.cpp
  effects/golden_test.cpp
  effects/irect_test.cpp
  effects/spread_test.cpp)
