# Canvas tools: element creation (shapes, default names) and canvas space geometry.
list(APPEND EDITOR_SOURCES tool/create.cpp tool/space.cpp)
list(APPEND EDITOR_TESTS tool/create_test.cpp tool/space_test.cpp)
