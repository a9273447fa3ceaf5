# Vector geometry: outlines, strokes against Cairo in the same run, flattening, hashing,
# connector routing, boolean operations (with the polygon library's own share) and vector
# networks (Cairo serves only as the peer here and in the tests).
if(TARGET pelm_geom)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GEOM_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
  pelm_bench(geom SOURCES geom_bench.cpp DEPS pelm_geom PkgConfig::GEOM_BENCH_CAIRO)
endif()
