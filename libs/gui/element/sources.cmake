# Elements, style, layout, ids and per-element state.
list(APPEND GUI_SOURCES
  element/color.cpp
  element/element.cpp
  element/id.cpp
  element/layout.cpp
  element/state.cpp
  element/text_system.cpp)
list(APPEND GUI_TEST_SOURCES
  element/layout_test.cpp
  element/state_test.cpp)
