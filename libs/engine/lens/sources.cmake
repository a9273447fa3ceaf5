# Lens maps of glass and filter paints on arbitrary shapes: coverage, depth and normals.
set(ENGINE_LENS_SOURCES lens/distance.cpp lens/lens.cpp)
set(ENGINE_LENS_TESTS lens/distance_test.cpp lens/lens_test.cpp)
