# Lists: equal-row lists built only where they show, and the state of variable-height lists.
list(APPEND GUI_SOURCES
  list/uniform_list.cpp
  list/list_state.cpp)
list(APPEND GUI_TEST_SOURCES
  list/list_test.cpp)
