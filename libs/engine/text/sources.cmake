# Text looks: laid-out text grouped by paint, with ink boxes, decorations and lens outlines.
set(ENGINE_TEXT_SOURCES
  text/text_look.cpp)
set(ENGINE_TEXT_TESTS
  text/text_look_test.cpp)
