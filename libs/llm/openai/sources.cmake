list(APPEND LLM_SOURCES openai/openai.cpp openai/openai_dialect.cpp)
list(APPEND LLM_TESTS openai/openai_body_test.cpp openai/openai_stream_test.cpp openai/openai_error_test.cpp)
