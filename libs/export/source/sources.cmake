# Export source, errors, the panic guard and the engine seam.
set(EXPORT_SOURCE_SOURCES
  source/contain.cpp
  source/engine_seam.cpp
  source/export_error.cpp
  source/source.cpp)
set(EXPORT_SOURCE_TESTS
  source/source_test.cpp
  source/missing_glyph_test.cpp)
