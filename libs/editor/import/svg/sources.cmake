# SVG import: SVG files into element trees, with warnings.
find_package(ZLIB REQUIRED)
list(APPEND EDITOR_SOURCES import/svg/entry.cpp import/svg/context.cpp import/svg/paint.cpp
     import/svg/geometry.cpp import/svg/text.cpp
     import/svg/convert.cpp)
list(APPEND EDITOR_TESTS import/svg/entry_test.cpp import/svg/context_test.cpp
     import/svg/convert_test.cpp import/svg/paint_test.cpp
     import/svg/geometry_test.cpp import/svg/text_test.cpp)
list(APPEND EDITOR_DEPS pelm_svg pelm_geom pelm_text pelm_raster ZLIB::ZLIB)
