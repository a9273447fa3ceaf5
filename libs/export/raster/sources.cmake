# Raster export: sizing, fitting, resampling, backgrounds and the three file entries.
set(EXPORT_RASTER_SOURCES
  raster/background.cpp
  raster/fit.cpp
  raster/render.cpp)
set(EXPORT_RASTER_TESTS
  raster/raster_test.cpp)
