# Canvas tools: element creation (shapes, default names), canvas space geometry, hit testing,
# move targets and resize handles.
list(APPEND EDITOR_SOURCES tool/create.cpp tool/hit.cpp tool/moving.cpp tool/space.cpp tool/transform.cpp)
list(APPEND EDITOR_TESTS tool/create_test.cpp tool/hit_test.cpp tool/moving_test.cpp tool/space_test.cpp tool/transform_test.cpp)
