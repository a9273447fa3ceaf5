# Command-line agents: the events of a run, the errors and session ids the agents share, the
# child process runner with its private run folders, and detection and sign-in.
list(APPEND LLM_SOURCES
  cli/agent_event.cpp
  cli/agent_errors.cpp
  cli/run_folder.cpp
  cli/runner.cpp
  cli/cli_driver.cpp
  cli/detection.cpp
  cli/internal/run_threads.cpp)
list(APPEND LLM_TESTS
  cli/agent_errors_test.cpp
  cli/runner_test.cpp
  cli/cli_driver_test.cpp
  cli/detection_test.cpp
  cli/runner_stop_test.cpp
  cli/runner_test_support.cpp)
