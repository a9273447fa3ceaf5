# Executors: coroutine tasks, timers, clocks and background work.
list(APPEND GUI_SOURCES
  exec/executor.cpp)
list(APPEND GUI_TEST_SOURCES
  exec/executor_test.cpp)
