list(APPEND DOC_SOURCES
  model/auto_layout.cpp
  model/color.cpp
  model/document.cpp
  model/element.cpp
  model/id.cpp
  model/key_list.cpp
  model/names.cpp
  model/record.cpp
  model/text_pool.cpp)
list(APPEND DOC_TESTS
  model/color_test.cpp
  model/element_test.cpp
  model/id_test.cpp
  model/key_list_test.cpp
  model/record_test.cpp
  model/text_pool_test.cpp)
