list(APPEND LLM_SOURCES models/provider_kind.cpp models/anthropic_models.cpp)
list(APPEND LLM_TESTS models/models_test.cpp)
