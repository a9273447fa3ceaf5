# Design systems: the ".ds" grammar, lowering into the model, and OKLCH colour.
list(APPEND DOC_SOURCES
  ds/color.cpp
  ds/format_number.cpp
  ds/lexer.cpp
  ds/lower.cpp
  ds/mode_key.cpp
  ds/model.cpp
  ds/parse.cpp
  ds/parser.cpp
  ds/statement.cpp
  ds/token_type.cpp)
list(APPEND DOC_TESTS
  ds/color_test.cpp
  ds/lexer_test.cpp
  ds/lower_test.cpp
  ds/model_test.cpp
  ds/parse_test.cpp
  ds/parser_test.cpp
  ds/statement_test.cpp)
