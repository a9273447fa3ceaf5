# Components and instances: the records other areas look up across pages, and the override
# categories' stored names.
list(APPEND EDITOR_SOURCES component/category.cpp)
list(APPEND EDITOR_TESTS component/category_test.cpp)
