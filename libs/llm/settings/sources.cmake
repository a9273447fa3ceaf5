list(APPEND LLM_SOURCES settings/llm_settings.cpp settings/pricing.cpp)
list(APPEND LLM_TESTS settings/llm_settings_test.cpp settings/pricing_test.cpp)
