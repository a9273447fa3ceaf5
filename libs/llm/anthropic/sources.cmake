list(APPEND LLM_SOURCES anthropic/anthropic.cpp anthropic/anthropic_dialect.cpp)
list(APPEND LLM_TESTS anthropic/anthropic_body_test.cpp anthropic/anthropic_stream_test.cpp
  anthropic/anthropic_error_test.cpp)
