# The engine's fill meshes (beside the bare polygon tessellator on the same contours), the
# crossing check that guards them, the inline-tessellation cost estimate and stroke meshes.
if(TARGET pelm_engine)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ENGINE_MESH_BENCH_GLU REQUIRED IMPORTED_TARGET glu)
  pelm_bench(engine_mesh SOURCES engine_mesh_bench.cpp DEPS pelm_engine PkgConfig::ENGINE_MESH_BENCH_GLU)
  target_compile_options(engine_mesh_bench PRIVATE -ffp-contract=off)
endif()
