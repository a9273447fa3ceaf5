# Keystroke notation, key bindings, named actions and their per-frame handlers.
list(APPEND GUI_SOURCES
  action/keystroke.cpp
  action/keymap.cpp
  action/menu.cpp
  action/menu_strip.cpp)
list(APPEND GUI_TEST_SOURCES
  action/keymap_test.cpp
  action/window_keys_test.cpp
  action/menu_strip_test.cpp)
