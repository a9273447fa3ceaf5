# ICC colour transforms: matrix-and-curves profiles to sRGB.
list(APPEND MEDIA_SOURCES icc/transform.cpp)
list(APPEND MEDIA_TESTS icc/transform_test.cpp)
