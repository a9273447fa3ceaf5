# Keyboard focus: handles, hooks, key contexts and deferred requests.
list(APPEND GUI_SOURCES
  focus/focus.cpp)
list(APPEND GUI_TEST_SOURCES
  focus/focus_test.cpp)
