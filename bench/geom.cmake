# Vector geometry: outlines, strokes against Cairo in the same run, flattening, hashing and
# connector routing (Cairo serves only as the peer here and in the tests).
if(TARGET pelm_geom)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GEOM_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
  pelm_bench(geom SOURCES geom_bench.cpp DEPS pelm_geom PkgConfig::GEOM_BENCH_CAIRO)
endif()
