# Design-system styles, token resolution and text measuring.
set(RENDER_SOFT_STYLES_SOURCES
  styles/measure.cpp
  styles/styles.cpp
  styles/tokens.cpp)
set(RENDER_SOFT_STYLES_TESTS
  styles/styles_test.cpp)
