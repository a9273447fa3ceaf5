# Image fill placement: the image-to-box matrix of an image fill and its flags.
list(APPEND MEDIA_SOURCES placement/placement.cpp)
list(APPEND MEDIA_TESTS placement/placement_test.cpp)
