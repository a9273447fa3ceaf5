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
list(APPEND DOC_SOURCES
  bl/kind.cpp
  bl/props.cpp
  bl/parse.cpp
  bl/print.cpp
  bl/roundtrip.cpp
  bl/free_text.cpp)
list(APPEND DOC_TESTS
  bl/kind_test.cpp
  bl/props_test.cpp
  bl/parse_test.cpp
  bl/print_test.cpp
  bl/corpus_test.cpp
  bl/free_text_test.cpp
  bl/golden_test.cpp)
list(APPEND DOC_TESTS
  bl/lex_test.cpp
  bl/call_test.cpp
  bl/refs_test.cpp
  bl/paint_test.cpp
  bl/stack_test.cpp
  bl/text_test.cpp
  bl/vector_test.cpp
  bl/component_test.cpp
  bl/pieces_test.cpp)

# The libFuzzer target for the row-piece readers (clang only, never part of the normal build). It
# compiles the readers itself, so the rest of the library need not build with clang.
if(PELM_FUZZ)
  add_executable(bl_values_fuzz bl/values_fuzz.cpp bl/lex.cpp bl/call.cpp bl/refs.cpp bl/paint.cpp
    bl/stack.cpp bl/text.cpp bl/vector.cpp bl/component.cpp model/color.cpp model/id.cpp)
  target_include_directories(bl_values_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/libs)
  target_link_libraries(bl_values_fuzz PRIVATE pelm_base)
  target_compile_options(bl_values_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(bl_values_fuzz PRIVATE -fsanitize=fuzzer)
endif()

# The libFuzzer target over the page reader and the authoring reader (clang only, never part of the
# normal build); like the one above it compiles what it needs itself.
if(PELM_FUZZ)
  add_executable(bl_parse_fuzz bl/parse_fuzz.cpp bl/kind.cpp bl/props.cpp bl/parse.cpp bl/print.cpp
    bl/roundtrip.cpp bl/lex.cpp bl/call.cpp bl/refs.cpp bl/paint.cpp bl/stack.cpp bl/text.cpp
    bl/vector.cpp bl/component.cpp model/auto_layout.cpp model/color.cpp model/document.cpp
    model/element.cpp model/id.cpp model/names.cpp model/record.cpp)
  target_include_directories(bl_parse_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/libs)
  target_link_libraries(bl_parse_fuzz PRIVATE pelm_base)
  target_compile_options(bl_parse_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(bl_parse_fuzz PRIVATE -fsanitize=fuzzer)
endif()
