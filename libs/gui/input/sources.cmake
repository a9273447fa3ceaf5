# The text-input protocol (UTF-16 ranges, marked text, secure fields) and a scripted input method.
list(APPEND GUI_SOURCES
  input/text_input.cpp
  input/scripted_ime.cpp)
list(APPEND GUI_TEST_SOURCES
  input/text_input_test.cpp)
