# Import: image files, SVG files and imported content.
list(APPEND EDITOR_SOURCES import/image.cpp)
list(APPEND EDITOR_TESTS import/image_test.cpp)
