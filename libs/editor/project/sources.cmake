# Project files: the design file container, the manifest, the path rules, page identity and the
# file tree.
list(APPEND EDITOR_SOURCES
  project/internal/fs.cpp
  project/internal/json_string.cpp
  project/internal/text.cpp
  project/container.cpp
  project/fold.cpp
  project/locate.cpp
  project/manifest.cpp
  project/page_id.cpp
  project/pages.cpp
  project/paths.cpp
  project/tree.cpp)
list(APPEND EDITOR_TESTS
  project/container_test.cpp
  project/manifest_test.cpp
  project/page_id_test.cpp
  project/pages_test.cpp
  project/paths_test.cpp
  project/locate_test.cpp
  project/tree_test.cpp)
list(APPEND EDITOR_DEPS pelm_text OpenSSL::Crypto nlohmann_json::nlohmann_json ICU::uc)
