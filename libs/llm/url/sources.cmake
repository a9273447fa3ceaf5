list(APPEND LLM_SOURCES url/url.cpp url/host.cpp url/form_urlencoded.cpp url/base_url.cpp)
list(APPEND LLM_TESTS url/url_test.cpp url/base_url_test.cpp)
