# Canvas tools: element creation (shapes, default names), canvas space geometry, hit testing,
# move targets and resize handles; the tools with their gestures, drag steps, creation drags and
# drop rules, and the scripted pointer harness of their tests; snapping, the editor overlay,
# distance measurements, corner-radius handles, board titles and display names.
list(APPEND EDITOR_SOURCES tool/create.cpp tool/hit.cpp tool/moving.cpp tool/space.cpp tool/transform.cpp)
list(APPEND EDITOR_SOURCES tool/tools.cpp tool/gesture.cpp tool/gesture_state.cpp tool/drag.cpp
     tool/create_drag.cpp tool/dnd.cpp tool/internal/common.cpp)
list(APPEND EDITOR_SOURCES tool/snap.cpp tool/overlay.cpp tool/measure.cpp tool/radius.cpp
     tool/boards.cpp tool/layers.cpp)
list(APPEND EDITOR_TESTS tool/create_test.cpp tool/hit_test.cpp tool/moving_test.cpp tool/space_test.cpp tool/transform_test.cpp)
list(APPEND EDITOR_TESTS tool/tools_test.cpp tool/gesture_test.cpp tool/gesture_property_test.cpp
     tool/create_drag_test.cpp tool/dnd_test.cpp tool/bad_input_test.cpp)
list(APPEND EDITOR_TESTS tool/snap_test.cpp)
list(APPEND EDITOR_TESTS tool/overlay_test.cpp)
list(APPEND EDITOR_TESTS tool/layers_test.cpp tool/boards_test.cpp)
list(APPEND EDITOR_TESTS tool/measure_test.cpp tool/radius_test.cpp)
list(APPEND EDITOR_TESTS tool/overlay_state_test.cpp tool/snap_drag_test.cpp)
