list(APPEND DOC_SOURCES
  delta/wire.cpp)
list(APPEND DOC_TESTS
  delta/wire_test.cpp)
