# The engine's render scene: element paths of vector networks and the heavy-network test.
if(TARGET pelm_engine)
  pelm_bench(engine_scene SOURCES engine_scene_bench.cpp DEPS pelm_engine pelm_text)
  target_compile_options(engine_scene_bench PRIVATE -ffp-contract=off)
endif()
