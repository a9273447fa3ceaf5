# Node editing: the edit-path model of a vector network and its write-back.
list(APPEND GEOM_SOURCES
  edit/edit_path.cpp
  edit/merge.cpp
  edit/ops.cpp
  edit/write_back.cpp)
list(APPEND GEOM_TESTS
  edit/edit_path_test.cpp
  edit/ops_test.cpp)
