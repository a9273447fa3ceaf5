# SVG import: SVG files into element trees, with warnings.
find_package(ZLIB REQUIRED)
list(APPEND EDITOR_SOURCES import/svg/entry.cpp import/svg/context.cpp import/svg/paint.cpp
     import/svg/geometry.cpp import/svg/text.cpp
     import/svg/convert.cpp)
list(APPEND EDITOR_TESTS import/svg/entry_test.cpp import/svg/context_test.cpp
     import/svg/convert_test.cpp import/svg/paint_test.cpp
     import/svg/geometry_test.cpp import/svg/text_test.cpp import/svg/fidelity_test.cpp)
list(APPEND EDITOR_DEPS pelm_svg pelm_geom pelm_text pelm_raster ZLIB::ZLIB)
# The fidelity test draws imports with the CPU renderer and compares them with rsvg-convert's
# pictures of the same files; neither serves the import itself.
cmake_language(DEFER CALL target_link_libraries editor_tests PRIVATE pelm_render_soft PNG::PNG)

# A libFuzzer target over the import, outside the normal build: configure with clang and
# -DPELM_FUZZ=ON (usage in import/svg/import_fuzz.cpp). It compiles the import's own sources.
if(PELM_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(svg_import_fuzz import/svg/import_fuzz.cpp import/svg/entry.cpp
                 import/svg/context.cpp import/svg/paint.cpp import/svg/geometry.cpp
                 import/svg/text.cpp import/svg/convert.cpp)
  target_include_directories(svg_import_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/libs)
  target_link_libraries(svg_import_fuzz PRIVATE pelm_svg pelm_geom pelm_text pelm_raster pelm_doc
                        pelm_base ZLIB::ZLIB)
  target_compile_options(svg_import_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(svg_import_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
