# Grammars, style sheets, the cascade and the resolution walk.
list(APPEND SVG_SOURCES
  internal/color.cpp
  internal/css.cpp
  internal/document.cpp
  internal/grammar.cpp
  internal/image_data.cpp
  internal/lexer.cpp
  internal/markers.cpp
  internal/path_builder.cpp
  internal/prolog.cpp
  internal/props.cpp
  internal/refs.cpp
  internal/shapes.cpp
  internal/style.cpp
  internal/text.cpp)
list(APPEND SVG_TESTS internal/grammar_test.cpp internal/css_test.cpp internal/prolog_test.cpp)
