# Import: image files, SVG files and imported content.
find_package(ZLIB REQUIRED)
list(APPEND EDITOR_SOURCES import/image.cpp import/svg/entry.cpp)
list(APPEND EDITOR_TESTS import/image_test.cpp import/svg/entry_test.cpp)
list(APPEND EDITOR_DEPS pelm_svg ZLIB::ZLIB)
