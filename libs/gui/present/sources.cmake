# The CPU presenter: damage between display lists and the window's kept pixels.
list(APPEND GUI_SOURCES
  present/damage.cpp
  present/presenter.cpp)
list(APPEND GUI_TEST_SOURCES
  present/presenter_test.cpp)
