# The desktop backend: SDL2 windows and input on the X11 driver, MIT-SHM presentation.
list(APPEND GUI_SOURCES
  sdl/desktop_clipboard.cpp
  sdl/drawn_cursor.cpp
  sdl/keyboard_layout.cpp
  sdl/run_loop.cpp
  sdl/sdl_window.cpp
  sdl/window_geometry.cpp)
list(APPEND GUI_TEST_SOURCES
  sdl/desktop_clipboard_test.cpp
  sdl/sdl_window_test.cpp
  sdl/real_input_test.cpp
  sdl/run_loop_test.cpp
  ${PROJECT_SOURCE_DIR}/libs/platform/testing/test_x_server.cpp
  ${PROJECT_SOURCE_DIR}/libs/platform/testing/x_input.cpp)
