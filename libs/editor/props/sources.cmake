# Property paths and values: the address and value of every editable property, its labels and
# metadata, and the one check every number written to a property passes.
list(APPEND EDITOR_SOURCES props/path.cpp props/check.cpp)
list(APPEND EDITOR_TESTS props/path_test.cpp)
