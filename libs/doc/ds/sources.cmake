# Design systems: the ".ds" grammar, lowering into the model, and OKLCH colour.
set(DS_SOURCES
  ds/catalog.cpp
  ds/catalog_queries.cpp
  ds/check.cpp
  ds/color.cpp
  ds/edit_modes.cpp
  ds/edit_scales.cpp
  ds/edit_tokens.cpp
  ds/format_number.cpp
  ds/inherit.cpp
  ds/lexer.cpp
  ds/lower.cpp
  ds/mode_key.cpp
  ds/model.cpp
  ds/name_rules.cpp
  ds/parse.cpp
  ds/parser.cpp
  ds/patch.cpp
  ds/resolve.cpp
  ds/scope.cpp
  ds/source_index.cpp
  ds/statement.cpp
  ds/stop_names.cpp
  ds/token_type.cpp
  ds/token_value.cpp)
list(APPEND DOC_SOURCES ${DS_SOURCES})
list(APPEND DOC_TESTS
  ds/catalog_queries_test.cpp
  ds/catalog_test.cpp
  ds/check_test.cpp
  ds/color_test.cpp
  ds/edit_fuzz_test.cpp
  ds/edit_golden_test.cpp
  ds/edit_modes_test.cpp
  ds/edit_scales_test.cpp
  ds/edit_tokens_test.cpp
  ds/format_number_test.cpp
  ds/inherit_test.cpp
  ds/lexer_test.cpp
  ds/lower_test.cpp
  ds/model_test.cpp
  ds/parse_test.cpp
  ds/parser_test.cpp
  ds/patch_test.cpp
  ds/resolve_test.cpp
  ds/scope_test.cpp
  ds/source_index_test.cpp
  ds/statement_test.cpp
  ds/stop_names_test.cpp
  ds/token_value_test.cpp)

# A libFuzzer target for the grammar, outside the normal build: configure with clang and
# -DPELM_FUZZ=ON (usage in ds/ds_fuzz.cpp). It compiles the design-system sources itself, so it
# does not depend on the rest of the library building with clang.
if(PELM_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(ds_fuzz ds/ds_fuzz.cpp ${DS_SOURCES} model/color.cpp)
  target_include_directories(ds_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/libs)
  target_compile_options(ds_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(ds_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  # libstdc++ 12 offers std::expected only when the compiler reports C++20 concepts in full,
  # which clang before 19 implements but does not announce.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    target_compile_options(ds_fuzz PRIVATE -Wno-builtin-macro-redefined -U__cpp_concepts
                                           -D__cpp_concepts=202002L)
  endif()
endif()
