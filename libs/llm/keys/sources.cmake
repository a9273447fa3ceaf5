list(APPEND LLM_SOURCES keys/api_key.cpp keys/key_store.cpp)
list(APPEND LLM_TESTS keys/api_key_test.cpp keys/key_store_test.cpp)
