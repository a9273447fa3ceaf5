# PNG, JPEG and lossless WebP writers and the sRGB profile.
set(EXPORT_ENCODE_SOURCES
  encode/icc.cpp
  encode/jpeg.cpp
  encode/png.cpp
  encode/webp.cpp)
set(EXPORT_ENCODE_TESTS
  encode/encode_test.cpp)
