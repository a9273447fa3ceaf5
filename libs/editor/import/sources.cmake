# Import: image files and imported content. SVG import lists its own files in svg/sources.cmake.
find_package(PNG REQUIRED)
list(APPEND EDITOR_SOURCES import/image.cpp import/place.cpp import/internal/placing.cpp)
list(APPEND EDITOR_TESTS import/image_test.cpp import/place_test.cpp)
list(APPEND EDITOR_DEPS pelm_media PNG::PNG OpenSSL::Crypto)
# The image tests write their PNG and JPEG fixtures with the media library's fixture writers.
cmake_language(DEFER CALL target_link_libraries editor_tests PRIVATE pelm_media_testing)
include(${CMAKE_CURRENT_LIST_DIR}/svg/sources.cmake)
