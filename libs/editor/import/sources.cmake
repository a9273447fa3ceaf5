# Import: image files, SVG files and imported content.
find_package(ZLIB REQUIRED)
list(APPEND EDITOR_SOURCES import/image.cpp import/svg/entry.cpp import/svg/context.cpp)
list(APPEND EDITOR_TESTS import/image_test.cpp import/svg/entry_test.cpp import/svg/context_test.cpp)
list(APPEND EDITOR_DEPS pelm_svg pelm_geom ZLIB::ZLIB)
