# The command set: every kind with its payload, undo label, structural class and rows effect;
# running commands (mutate, the selection runner, the element edit) and the plug into the
# session driver. The tests also use the benchmark page generator for random pages.
list(APPEND EDITOR_SOURCES
  command/bind_token.cpp
  command/checks.cpp
  command/ds_modes.cpp
  command/ds_rename.cpp
  command/ds_run.cpp
  command/ds_scope.cpp
  command/ds_tokens.cpp
  command/edits.cpp
  command/expr.cpp
  command/field.cpp
  command/geometry.cpp
  command/hooks.cpp
  command/label.cpp
  command/mutate.cpp
  command/pins.cpp
  command/region_fills.cpp
  command/selection.cpp
  command/stack_address.cpp)
list(APPEND EDITOR_TESTS
  command/bind_token_test.cpp
  command/ds_follow_test.cpp
  command/ds_golden_test.cpp
  command/ds_modes_test.cpp
  command/ds_rename_test.cpp
  command/ds_restamp_test.cpp
  command/ds_sequence_test.cpp
  command/ds_tokens_test.cpp
  command/edits_test.cpp
  command/expr_test.cpp
  command/field_test.cpp
  command/geometry_test.cpp
  command/label_test.cpp
  command/mutate_test.cpp
  command/pins_test.cpp
  command/sequence_test.cpp
  ${PROJECT_SOURCE_DIR}/bench/fixtures/page_gen.cpp)
cmake_language(DEFER CALL target_include_directories editor_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/bench)

# libFuzzer target for the number field parser (clang only; usage in command/expr_fuzz.cpp).
if(PELM_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(command_expr_fuzz command/expr_fuzz.cpp command/expr.cpp)
  target_include_directories(command_expr_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/libs)
  # The standard library's <expected> asks for a newer concepts level than clang 16 announces.
  target_compile_options(command_expr_fuzz PRIVATE -fsanitize=fuzzer,address,undefined
    -D__cpp_concepts=202002L -Wno-macro-redefined)
  target_link_options(command_expr_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
