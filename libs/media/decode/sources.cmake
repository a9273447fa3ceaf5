# PNG and JPEG decoding: probing, whole images, streaming into one level, EXIF orientation.
list(APPEND MEDIA_SOURCES
  decode/decode.cpp
  decode/jpeg.cpp
  decode/orientation.cpp
  decode/png.cpp
  decode/row_pipe.cpp
  decode/row_sink.cpp)
list(APPEND MEDIA_TESTS
  decode/orientation_test.cpp
  decode/png_test.cpp
  decode/jpeg_test.cpp
  decode/failure_test.cpp
  decode/level_test.cpp)
