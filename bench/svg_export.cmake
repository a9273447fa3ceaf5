# SVG export: a generated 10,000-element page (and 100,000 for linearity), 10,000 rounded boxes
# against Cairo's SVG surface in the same run, path data of a 1,000,000-segment path, and numbers.
if(TARGET pelm_export)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SVG_EXPORT_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo-svg)
  pelm_bench(svg_export SOURCES svg_export_bench.cpp
    DEPS pelm_export pelm_doc PkgConfig::SVG_EXPORT_BENCH_CAIRO)
endif()
