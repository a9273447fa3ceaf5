# Blueprint text: lexer, row pieces, heads, properties, page reader and printer.
list(APPEND DOC_SOURCES
  bl/lex.cpp
  bl/call.cpp
  bl/refs.cpp
  bl/paint.cpp
  bl/stack.cpp
  bl/text.cpp
  bl/vector.cpp
  bl/component.cpp)
list(APPEND DOC_TESTS
  bl/lex_test.cpp
  bl/call_test.cpp
  bl/refs_test.cpp
  bl/paint_test.cpp
  bl/stack_test.cpp
  bl/text_test.cpp
  bl/vector_test.cpp
  bl/component_test.cpp)
