# Project files: the design file container, the manifest, the path rules, page identity, the
# file tree, crash-safe writes and staged saves, and the recovery lookup.
list(APPEND EDITOR_SOURCES
  project/internal/fs.cpp
  project/internal/sys.cpp
  project/internal/json_string.cpp
  project/internal/text.cpp
  project/container.cpp
  project/copy.cpp
  project/disk.cpp
  project/finish.cpp
  project/fold.cpp
  project/locate.cpp
  project/manifest.cpp
  project/page_id.cpp
  project/pages.cpp
  project/paths.cpp
  project/recovery.cpp
  project/staged.cpp
  project/tree.cpp)
list(APPEND EDITOR_TESTS
  project/container_test.cpp
  project/manifest_test.cpp
  project/page_id_test.cpp
  project/pages_test.cpp
  project/paths_test.cpp
  project/locate_test.cpp
  project/tree_test.cpp
  project/disk_test.cpp
  project/staged_test.cpp
  project/save_names_test.cpp
  project/recovery_test.cpp)
list(APPEND EDITOR_DEPS pelm_text OpenSSL::Crypto nlohmann_json::nlohmann_json ICU::uc)

# libFuzzer targets for the design file and manifest readers (clang only, never part of the normal
# build). They compile what they need themselves, so the rest of the library need not build with
# clang.
if(PELM_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(PROJECT_FUZZ_COMMON project/page_id.cpp project/internal/text.cpp
    project/internal/json_string.cpp)
  add_executable(project_container_fuzz project/container_fuzz.cpp project/container.cpp
    ${PROJECT_FUZZ_COMMON})
  add_executable(project_manifest_fuzz project/manifest_fuzz.cpp project/manifest.cpp
    project/paths.cpp project/internal/fs.cpp ${PROJECT_FUZZ_COMMON})
  foreach(fuzz project_container_fuzz project_manifest_fuzz)
    target_include_directories(${fuzz} PRIVATE ${PROJECT_SOURCE_DIR}/libs)
    target_link_libraries(${fuzz} PRIVATE pelm_base OpenSSL::Crypto nlohmann_json::nlohmann_json)
    target_compile_options(${fuzz} PRIVATE -fsanitize=fuzzer)
    target_link_options(${fuzz} PRIVATE -fsanitize=fuzzer)
    # libstdc++ 12 offers std::expected only when the compiler reports C++20 concepts in full,
    # which clang before 19 implements but does not announce.
    if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
      target_compile_options(${fuzz} PRIVATE -Wno-builtin-macro-redefined -U__cpp_concepts
                                             -D__cpp_concepts=202002L)
    endif()
  endforeach()
endif()
