# Helpers shared by every library's CMakeLists.txt.
#
#   pelm_library(doc SOURCES a.cpp b.cpp DEPS pelm_base)
#     builds the static library pelm_doc with includes rooted at libs/.
#   pelm_tests(doc SOURCES a_test.cpp DEPS pelm_doc)
#     builds doc_tests, linked with GoogleTest, and registers every test with CTest.

function(pelm_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(pelm_${name} STATIC ${ARG_SOURCES})
  target_include_directories(pelm_${name} PUBLIC ${PROJECT_SOURCE_DIR}/libs)
  target_link_libraries(pelm_${name} PUBLIC ${ARG_DEPS})
endfunction()

function(pelm_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_tests ${ARG_SOURCES})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    PELM_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
