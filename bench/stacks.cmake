# Paint and effect stacks: SetPaint and AddPaint through the session driver (settle included),
# the stack equalities, fill rows and inner-effect addressing.
if(TARGET pelm_editor)
  pelm_bench(stacks SOURCES stacks_bench.cpp DEPS pelm_editor)
endif()
