# Structure: creating, inserting and deleting elements, outermost ids and the nesting limit.
list(APPEND EDITOR_SOURCES structure/structure.cpp)
list(APPEND EDITOR_TESTS structure/structure_test.cpp)
