list(APPEND LLM_SOURCES sse/sse_parser.cpp)
list(APPEND LLM_TESTS sse/sse_parser_test.cpp)
