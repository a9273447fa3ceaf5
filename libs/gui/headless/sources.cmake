# The headless platform window and synthetic input.
list(APPEND GUI_SOURCES
  headless/headless_window.cpp)
list(APPEND GUI_TEST_SOURCES
  headless/headless_test.cpp)
