# The desktop window: damage-tracked frames of the 2,000-element panel, boxes painted against
# Cairo, the shared-memory present and a 5 MB clipboard round trip under the test X server; and
# a key press in a focused field of a window that also holds the panel, to its repainted frame.
if(TARGET pelm_gui AND TARGET pelm_platform)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(WINDOW_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
  pelm_bench(window SOURCES window_bench.cpp ${PROJECT_SOURCE_DIR}/libs/platform/testing/test_x_server.cpp
    DEPS pelm_gui pelm_platform PkgConfig::WINDOW_BENCH_CAIRO)
  pelm_bench(window_key SOURCES window_key_bench.cpp
    ${PROJECT_SOURCE_DIR}/libs/platform/testing/test_x_server.cpp DEPS pelm_gui pelm_platform)
endif()
