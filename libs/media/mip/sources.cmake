# Mip levels: premultiplication, halving, the streaming halver and the lazy chain.
list(APPEND MEDIA_SOURCES mip/bytes.cpp mip/level.cpp mip/shrink.cpp mip/image.cpp)
list(APPEND MEDIA_TESTS mip/level_test.cpp mip/shrink_test.cpp mip/image_test.cpp)
