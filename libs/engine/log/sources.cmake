# The engine log: warnings once per text, errors unless repeated, a bounded list.
set(ENGINE_LOG_SOURCES log/log.cpp)
set(ENGINE_LOG_TESTS log/log_test.cpp)
