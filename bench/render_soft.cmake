# The CPU renderer's compositing, blends and blur arithmetic, against Cairo in the same run;
# the program first runs the exhaustive blend checks (every premultiplied pair of every
# separable mode).
if(TARGET pelm_render_soft)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(RENDER_SOFT_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
  pelm_bench(render_soft SOURCES render_soft_bench.cpp
    DEPS pelm_render_soft pelm_render_soft_testing pelm_doc pelm_text pelm_media PkgConfig::RENDER_SOFT_BENCH_CAIRO)
  target_compile_options(render_soft_bench PRIVATE -ffp-contract=off)
endif()
