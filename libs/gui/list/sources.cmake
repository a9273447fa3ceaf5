# Lists: equal-row lists built only where they show, the state of variable-height lists, and
# scroll handles.
list(APPEND GUI_SOURCES
  list/uniform_list.cpp
  list/list_state.cpp
  list/scroll_handle.cpp)
list(APPEND GUI_TEST_SOURCES
  list/list_test.cpp)
