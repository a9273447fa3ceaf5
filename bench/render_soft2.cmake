# The CPU renderer's strokes, effects, masks and boolean groups; strokes against Cairo in the
# same run.
if(TARGET pelm_render_soft)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(RENDER_SOFT2_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
  pelm_bench(render_soft2 SOURCES render_soft2_bench.cpp
    DEPS pelm_render_soft PkgConfig::RENDER_SOFT2_BENCH_CAIRO)
  target_compile_options(render_soft2_bench PRIVATE -ffp-contract=off)
endif()
