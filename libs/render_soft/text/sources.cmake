# Text drawing: glyph coverage, glyph outlines per span and colour glyph images.
set(RENDER_SOFT_TEXT_SOURCES
  text/draw_text.cpp
  text/glyphs.cpp
  text/solid_glyphs.cpp)
set(RENDER_SOFT_TEXT_TESTS
  text/cairo_glyphs_test.cpp
  text/draw_text_test.cpp
  text/glyphs_test.cpp
  text/solid_glyphs_test.cpp)
