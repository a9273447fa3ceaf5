# The clipboard: the clipboard text (Blueprint rows of the copied elements followed by asset
# rows), reading pasted text into a clip, and the tree operations paste shares with duplicating,
# placing and reparenting (fresh ids, targets, layer-id slots, re-homing).
list(APPEND EDITOR_SOURCES
  clipboard/assets.cpp
  clipboard/clip.cpp
  clipboard/ids.cpp
  clipboard/payload.cpp
  clipboard/read.cpp
  clipboard/rehome.cpp)
list(APPEND EDITOR_TESTS
  clipboard/assets_test.cpp
  clipboard/payload_test.cpp
  clipboard/ids_test.cpp
  clipboard/read_test.cpp
  clipboard/rehome_test.cpp)
list(APPEND EDITOR_DEPS pelm_json)
