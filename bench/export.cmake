# Raster export: the encoders against libpng, libjpeg-turbo and libwebp called directly in the
# same run, stretch resampling, demultiply and flatten, and a whole PNG export of a page.
if(TARGET pelm_export)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(EXPORT_BENCH_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg libwebp)
  pelm_bench(export SOURCES export_bench.cpp DEPS pelm_export pelm_doc PkgConfig::EXPORT_BENCH_CODECS)
endif()
