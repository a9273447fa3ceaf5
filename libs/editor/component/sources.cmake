# Components and instances: component data on elements, the resolver, override categories with
# their comparison and copying, instance structure and field sync, and the records other areas
# look up across pages.
list(APPEND EDITOR_SOURCES
  component/category.cpp
  component/cats.cpp
  component/cats_copy.cpp
  component/data.cpp
  component/detach.cpp
  component/embed.cpp
  component/hooks.cpp
  component/iterate.cpp
  component/pass.cpp
  component/resolver.cpp
  component/restructure.cpp
  component/sync.cpp
  component/structure.cpp)
list(APPEND EDITOR_TESTS
  component/category_test.cpp
  component/cats_test.cpp
  component/cats_copy_test.cpp
  component/data_test.cpp
  component/detach_test.cpp
  component/embed_test.cpp
  component/pass_test.cpp
  component/resolver_test.cpp
  component/restructure_test.cpp
  component/structure_test.cpp
  component/sync_test.cpp)
