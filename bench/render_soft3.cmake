# The CPU renderer's text: large glyphs rasterised through a window, span outlines, 5,000 glyphs
# beside Cairo drawing the same glyphs, a 600 px headline, and the mixed 100-element page.
if(TARGET pelm_render_soft)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(RENDER_SOFT3_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft freetype2)
  pelm_bench(render_soft3 SOURCES render_soft3_bench.cpp
    DEPS pelm_render_soft PkgConfig::RENDER_SOFT3_BENCH_CAIRO)
  target_compile_options(render_soft3_bench PRIVATE -ffp-contract=off)
endif()
