# The desktop window: damage-tracked frames of the 2,000-element panel, boxes painted against
# Cairo, and the shared-memory present under the test X server.
if(TARGET pelm_gui)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(WINDOW_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
  pelm_bench(window SOURCES window_bench.cpp ${PROJECT_SOURCE_DIR}/libs/platform/testing/test_x_server.cpp
    DEPS pelm_gui PkgConfig::WINDOW_BENCH_CAIRO)
endif()
