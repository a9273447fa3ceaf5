# Structure: creating, inserting and deleting elements, outermost ids and the nesting limit.
list(APPEND EDITOR_SOURCES structure/structure.cpp)
list(APPEND EDITOR_TESTS structure/structure_test.cpp)
# Settling after edits: the pin pass seam.
list(APPEND EDITOR_SOURCES structure/pins_seam.cpp)
list(APPEND EDITOR_SOURCES structure/settle.cpp structure/scene.cpp structure/fit.cpp
     structure/delta_check.cpp)
# The production hook set: the command set over settling and fitting.
list(APPEND EDITOR_SOURCES structure/standard_hooks.cpp)
list(APPEND EDITOR_TESTS structure/standard_hooks_test.cpp)
list(APPEND EDITOR_TESTS structure/delta_check_test.cpp)
list(APPEND EDITOR_TESTS structure/settle_test.cpp)
# Copy, cut and paste of the selection.
list(APPEND EDITOR_SOURCES structure/clipboard.cpp structure/paste.cpp)
list(APPEND EDITOR_TESTS structure/clipboard_test.cpp structure/paste_test.cpp
     structure/paste_components_test.cpp)
