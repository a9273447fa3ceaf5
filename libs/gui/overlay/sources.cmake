# Floating elements: anchored cards, deferred paints, tooltips and prompts.
list(APPEND GUI_SOURCES
  overlay/anchored.cpp
  overlay/tooltip.cpp
  overlay/prompt.cpp
  overlay/prompt_sheet.cpp)
list(APPEND GUI_TEST_SOURCES
  overlay/overlay_test.cpp
  overlay/window_overlay_test.cpp)
