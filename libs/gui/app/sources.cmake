# Application, entities and windows.
list(APPEND GUI_SOURCES
  app/app.cpp
  app/window.cpp)
list(APPEND GUI_TEST_SOURCES
  app/app_test.cpp
  app/window_test.cpp)
