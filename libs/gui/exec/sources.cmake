# Executors: coroutine tasks, timers, clocks and background work; a throttle, the caret blink
# and a frame ticker on top of them.
list(APPEND GUI_SOURCES
  exec/executor.cpp
  exec/throttle.cpp
  exec/caret_blink.cpp
  exec/frame_ticker.cpp)
list(APPEND GUI_TEST_SOURCES
  exec/executor_test.cpp
  exec/pacing_test.cpp)
