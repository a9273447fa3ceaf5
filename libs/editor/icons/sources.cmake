# Icon library: icon references and sources, the pack format, the library and its search.
find_package(ZLIB REQUIRED)
list(APPEND EDITOR_SOURCES icons/icon_ref.cpp icons/icon_look.cpp icons/pack.cpp
  icons/library.cpp icons/search.cpp icons/build.cpp icons/layer.cpp)
list(APPEND EDITOR_TESTS icons/icon_ref_test.cpp icons/icon_look_test.cpp icons/pack_test.cpp
  icons/search_test.cpp icons/real_packs_test.cpp icons/build_test.cpp icons/layer_test.cpp)
list(APPEND EDITOR_DEPS pelm_text ZLIB::ZLIB)

# The six embedded icon packs. `make deps` fetches the open icon sets from npm into .cache/npm/;
# tools/icon_packs turns each into a zlib-compressed pack, and the packs' bytes are embedded in
# pelm_icon_packs (linked only by what offers the icon library). Each set's licence is copied
# beside its pack.
set(ICON_NPM ${PROJECT_SOURCE_DIR}/.cache/npm)
set(ICON_PACK_DIR ${CMAKE_BINARY_DIR}/icon_packs)
set(ICON_PACKS
  "lucide|lucide-static"
  "phosphor|phosphor-icons-core"
  "tabler|tabler-icons"
  "heroicons|heroicons"
  "material|material-symbols-svg-400"
  "bootstrap|bootstrap-icons")
find_package(PkgConfig REQUIRED)
pkg_check_modules(ICON_PUGIXML REQUIRED IMPORTED_TARGET pugixml)
find_package(nlohmann_json REQUIRED)
find_program(ICON_NODE node REQUIRED)
add_executable(pelm_icon_packs_tool ${PROJECT_SOURCE_DIR}/tools/icon_packs/main.cpp)
set_target_properties(pelm_icon_packs_tool PROPERTIES OUTPUT_NAME icon_packs)
target_link_libraries(pelm_icon_packs_tool PRIVATE PkgConfig::ICON_PUGIXML
  nlohmann_json::nlohmann_json ZLIB::ZLIB)
if(NOT TARGET pelm_embed_file)
  add_executable(pelm_embed_file ${PROJECT_SOURCE_DIR}/tools/embed_file.cpp)
endif()

set(ICON_PACK_FILES)
set(ICON_PACK_EMBEDDED)
foreach(entry ${ICON_PACKS})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 folder)
  set(pkg ${ICON_NPM}/${folder})
  if(NOT EXISTS ${pkg}/.done)
    message(FATAL_ERROR "editor: the icon set ${pkg} is missing; run `make deps` first")
  endif()
  set(pack ${ICON_PACK_DIR}/${name}.vyxicons.z)
  set(extra)
  set(extra_deps)
  if(name STREQUAL "phosphor")
    set(catalog ${ICON_PACK_DIR}/phosphor-catalog.json)
    add_custom_command(OUTPUT ${catalog}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_PACK_DIR}
      COMMAND ${ICON_NODE} ${PROJECT_SOURCE_DIR}/tools/icon_packs/phosphor_catalog.mjs ${pkg}
              ${catalog}
      DEPENDS ${pkg}/.done ${PROJECT_SOURCE_DIR}/tools/icon_packs/phosphor_catalog.mjs
      COMMENT "Reading the Phosphor catalog")
    set(extra ${catalog})
    set(extra_deps ${catalog})
  endif()
  add_custom_command(OUTPUT ${pack}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_PACK_DIR}
    COMMAND pelm_icon_packs_tool ${name} ${pkg} ${pack} ${extra}
    COMMAND ${CMAKE_COMMAND} -E copy ${pkg}/LICENSE ${ICON_PACK_DIR}/${name}.LICENSE
    DEPENDS pelm_icon_packs_tool ${pkg}/.done ${extra_deps}
    COMMENT "Building the ${name} icon pack")
  set(embedded ${CMAKE_CURRENT_BINARY_DIR}/embedded/icon_pack_${name}.cpp)
  add_custom_command(OUTPUT ${embedded}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/embedded
    COMMAND pelm_embed_file ${pack} ${embedded} pelm::editor::icons::embedded ${name}_pack
    DEPENDS ${pack} pelm_embed_file
    COMMENT "Embedding the ${name} icon pack")
  list(APPEND ICON_PACK_FILES ${pack})
  list(APPEND ICON_PACK_EMBEDDED ${embedded})
endforeach()
add_custom_target(pelm_icon_pack_files DEPENDS ${ICON_PACK_FILES})

# The packs as bytes in the program, with the loader that parses them on threads of their own.
add_library(pelm_icon_packs STATIC icons/embedded.cpp ${ICON_PACK_EMBEDDED})
target_include_directories(pelm_icon_packs PUBLIC ${PROJECT_SOURCE_DIR}/libs)
target_link_libraries(pelm_icon_packs PUBLIC pelm_editor pelm_base Threads::Threads)
# Compiling the byte arrays needs no optimisation, sanitiser or debug information.
set_source_files_properties(${ICON_PACK_EMBEDDED} PROPERTIES COMPILE_OPTIONS "-O0;-g0")

# The tests read the packs the tool built (every pack parses, every icon resolves and draws).
cmake_language(DEFER CALL add_dependencies editor_tests pelm_icon_pack_files)
cmake_language(DEFER CALL target_compile_definitions editor_tests PRIVATE
  PELM_ICON_PACK_DIR="${ICON_PACK_DIR}")

# libFuzzer targets for the pack reader and the image import (clang only, never part of the
# normal build; usage in icons/pack_fuzz.cpp and import/image_fuzz.cpp).
if(PELM_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Only the text library's case mapping is compiled in (the rest need not build with clang).
  set(ICON_FUZZ_TEXT ${PROJECT_SOURCE_DIR}/libs/text/edit)
  add_executable(icons_pack_fuzz icons/pack_fuzz.cpp icons/pack.cpp icons/library.cpp
    icons/search.cpp icons/icon_ref.cpp ${ICON_FUZZ_TEXT}/case_map.cpp
    ${ICON_FUZZ_TEXT}/segment.cpp ${ICON_FUZZ_TEXT}/grapheme.cpp)
  target_link_libraries(icons_pack_fuzz PRIVATE pelm_doc ICU::uc ICU::i18n ICU::data ZLIB::ZLIB)
  add_executable(import_image_fuzz import/image_fuzz.cpp import/image.cpp)
  target_link_libraries(import_image_fuzz PRIVATE pelm_media pelm_doc PNG::PNG OpenSSL::Crypto)
  # The decoders the import calls are where hostile images go: give them coverage feedback too.
  target_compile_options(pelm_media PRIVATE -fsanitize=fuzzer-no-link)
  foreach(fuzz icons_pack_fuzz import_image_fuzz)
    target_include_directories(${fuzz} PRIVATE ${PROJECT_SOURCE_DIR}/libs)
    target_compile_options(${fuzz} PRIVATE -fsanitize=fuzzer)
    target_link_options(${fuzz} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()
