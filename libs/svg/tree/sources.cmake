# The resolved tree and its text dump.
list(APPEND SVG_SOURCES tree/tree.cpp tree/dump.cpp)
list(APPEND SVG_TESTS tree/tree_test.cpp)
