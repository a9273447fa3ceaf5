# Event routing (capture and bubble phases, stop, backdrops) and click counting.
list(APPEND GUI_SOURCES
  event/router.cpp
  event/click_count.cpp)
list(APPEND GUI_TEST_SOURCES
  event/router_test.cpp
  event/window_pointer_test.cpp)
