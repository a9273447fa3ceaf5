list(APPEND LLM_SOURCES error/error_kind.cpp error/llm_error.cpp error/redact.cpp)
list(APPEND LLM_TESTS error/llm_error_test.cpp error/redact_test.cpp)
