list(APPEND LLM_SOURCES
  http/chat_stream.cpp
  http/client.cpp
  http/http_error.cpp
  http/retry.cpp
  http/internal/curl_lists.cpp
  http/internal/request_task.cpp
  http/internal/runtime.cpp
  http/internal/transfer.cpp)
list(APPEND LLM_TESTS
  http/retry_test.cpp
  http/chat_stream_test.cpp
  http/client_test.cpp
  http/client_lifetime_test.cpp
  http/transport_test.cpp
  http/memory_test.cpp)
