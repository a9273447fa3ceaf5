# The X11 clipboard: entries, file-list and UTF-8 codecs, the selection owner and reader.
list(APPEND PLATFORM_SOURCES
  clipboard/clipboard_codec.cpp
  clipboard/x11_clipboard.cpp)
list(APPEND PLATFORM_TEST_SOURCES
  clipboard/clipboard_codec_test.cpp
  clipboard/x11_clipboard_test.cpp)

# libFuzzer target for the decoders of what other programs write (clang only, never part of the
# normal build; usage in clipboard/clipboard_codec_fuzz.cpp).
if(PELM_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(clipboard_codec_fuzz clipboard/clipboard_codec_fuzz.cpp clipboard/clipboard_codec.cpp)
  target_include_directories(clipboard_codec_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/libs)
  target_compile_options(clipboard_codec_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(clipboard_codec_fuzz PRIVATE -fsanitize=fuzzer)
endif()
