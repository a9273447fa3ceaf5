# Text drawing: glyph coverage, glyph outlines per span and colour glyph images.
set(RENDER_SOFT_TEXT_SOURCES
  text/glyphs.cpp)
set(RENDER_SOFT_TEXT_TESTS
  text/glyphs_test.cpp)
