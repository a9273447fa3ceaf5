# The public reader, its tests over hand-written SVGs and the comparison with a reference
# renderer.
list(APPEND SVG_SOURCES read/reader.cpp)
list(APPEND SVG_TESTS read/reader_test.cpp read/hostile_test.cpp read/golden_test.cpp
  read/oracle_test.cpp read/test_render.cpp read/test_layout.cpp
  read/fuzz_regress_test.cpp read/conformance_test.cpp)
