# Components and instances: restructure, field sync and the resolver.
if(TARGET pelm_editor)
  pelm_bench(component SOURCES component_bench.cpp DEPS pelm_editor)
endif()
