# The SVG reader against pugixml's own parse of the same bytes, the peak memory of a read, and
# the refusal of a `use` reference bomb.
if(TARGET pelm_svg)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SVG_BENCH_PUGIXML REQUIRED IMPORTED_TARGET pugixml)
  pelm_bench(svg SOURCES svg_bench.cpp DEPS pelm_svg PkgConfig::SVG_BENCH_PUGIXML)
endif()
