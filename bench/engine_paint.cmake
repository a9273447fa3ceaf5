# The engine's paint preparation: parsers, glass reach and instances, gradient tables, lens maps
# (their coverage beside Cairo filling the same path), the log and effect families. The program
# first checks the half-float conversion over every f32 bit pattern.
if(TARGET pelm_engine)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ENGINE_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
  pelm_bench(engine_paint SOURCES engine_paint_bench.cpp DEPS pelm_engine PkgConfig::ENGINE_BENCH_CAIRO)
  target_compile_options(engine_paint_bench PRIVATE -ffp-contract=off)
endif()
