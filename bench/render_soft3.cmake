# The CPU renderer's glyph services: large glyphs rasterised through a window, and span outlines.
if(TARGET pelm_render_soft)
  pelm_bench(render_soft3 SOURCES render_soft3_bench.cpp DEPS pelm_render_soft)
  target_compile_options(render_soft3_bench PRIVATE -ffp-contract=off)
endif()
