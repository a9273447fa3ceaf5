# Editing session core: the scene index, element states, tree surgery, id minting, the editor's
# error type, the generic element edit, the undo journal, the selection and updates.
list(APPEND EDITOR_SOURCES
  session/asset_roots.cpp
  session/autosave.cpp
  session/batch.cpp
  session/design_systems.cpp
  session/design_systems_load.cpp
  session/edit.cpp
  session/held.cpp
  session/error.cpp
  session/follow.cpp
  session/ids.cpp
  session/index.cpp
  session/journal.cpp
  session/replay.cpp
  session/kind.cpp
  session/moving.cpp
  session/parked.cpp
  session/script.cpp
  session/script_numbers.cpp
  session/script_tokens.cpp
  session/selection.cpp
  session/session.cpp
  session/session_modes.cpp
  session/state.cpp
  session/tree.cpp
  session/txn.cpp
  session/views.cpp)
list(APPEND EDITOR_TESTS
  session/asset_roots_test.cpp
  session/autosave_test.cpp
  session/batch_test.cpp
  session/design_systems_test.cpp
  session/follow_test.cpp
  session/design_systems_load_test.cpp
  session/edit_test.cpp
  session/held_test.cpp
  session/error_test.cpp
  session/ids_test.cpp
  session/index_test.cpp
  session/journal_test.cpp
  session/parked_test.cpp
  session/replay_test.cpp
  session/script_test.cpp
  session/script_tokens_test.cpp
  session/selection_test.cpp
  session/session_modes_test.cpp
  session/session_test.cpp
  session/update_test.cpp
  session/state_test.cpp
  session/tree_test.cpp
  session/txn_test.cpp
  session/views_test.cpp)
list(APPEND EDITOR_DEPS pelm_text pelm_geom)

# The tests build random pages with the scene deltas' test support.
cmake_language(DEFER CALL target_link_libraries editor_tests PRIVATE pelm_delta_testing)
