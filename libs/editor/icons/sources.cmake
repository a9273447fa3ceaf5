# Icon library: icon references and sources, the pack format, the library and its search.
find_package(ZLIB REQUIRED)
list(APPEND EDITOR_SOURCES icons/icon_ref.cpp icons/pack.cpp icons/library.cpp icons/search.cpp)
list(APPEND EDITOR_TESTS icons/icon_ref_test.cpp icons/pack_test.cpp icons/search_test.cpp)
list(APPEND EDITOR_DEPS pelm_text ZLIB::ZLIB)
