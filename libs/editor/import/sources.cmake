# Import: image files and imported content. SVG import lists its own files in svg/sources.cmake.
list(APPEND EDITOR_SOURCES import/image.cpp)
list(APPEND EDITOR_TESTS import/image_test.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/svg/sources.cmake)
