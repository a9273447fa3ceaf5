# Child processes: posix_spawn into a process group of its own, with three pipes, a clean signal
# state and only the standard descriptors; waiting without reaping and group signals.
list(APPEND PLATFORM_SOURCES process/fd.cpp process/child_process.cpp)
list(APPEND PLATFORM_TEST_SOURCES process/child_process_test.cpp)
