# The X11 clipboard: entries, file-list and UTF-8 codecs, the selection owner and reader.
list(APPEND PLATFORM_SOURCES
  clipboard/clipboard_codec.cpp
  clipboard/x11_clipboard.cpp)
list(APPEND PLATFORM_TEST_SOURCES
  clipboard/clipboard_codec_test.cpp
  clipboard/x11_clipboard_test.cpp)
