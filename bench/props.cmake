# The property model: SetProps through the session driver, reading every property of an element,
# paint parameters, colour models and the hex parser.
if(TARGET pelm_editor)
  pelm_bench(props SOURCES props_bench.cpp DEPS pelm_editor)
endif()
