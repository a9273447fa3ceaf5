# Components and instances: component data on elements, the resolver, the records other areas
# look up across pages, and the override categories' stored names.
list(APPEND EDITOR_SOURCES
  component/category.cpp
  component/cats.cpp
  component/data.cpp
  component/resolver.cpp)
list(APPEND EDITOR_TESTS
  component/category_test.cpp
  component/cats_test.cpp
  component/data_test.cpp
  component/resolver_test.cpp)
