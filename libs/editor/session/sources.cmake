# Editing session core: the scene index, element states, tree surgery, id minting, the editor's
# error type and the generic element edit.
list(APPEND EDITOR_SOURCES
  session/edit.cpp
  session/error.cpp
  session/ids.cpp
  session/index.cpp
  session/kind.cpp
  session/state.cpp
  session/tree.cpp)
list(APPEND EDITOR_TESTS
  session/edit_test.cpp
  session/error_test.cpp
  session/ids_test.cpp
  session/index_test.cpp
  session/state_test.cpp
  session/tree_test.cpp)
list(APPEND EDITOR_DEPS pelm_text pelm_geom)

# The tests build random pages with the scene deltas' test support.
cmake_language(DEFER CALL target_link_libraries editor_tests PRIVATE pelm_delta_testing)
