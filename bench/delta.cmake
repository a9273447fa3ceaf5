# Scene deltas: full scene, diff, stream decoding and appearance comparison.
if(TARGET pelm_doc AND TARGET pelm_delta_testing)
  pelm_bench(delta SOURCES delta_bench.cpp DEPS pelm_doc pelm_delta_testing)
endif()
