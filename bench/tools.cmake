# Canvas tools: drag steps, creation steps, hover, presses, frame lookups and flow slots on a
# generated 100,000-element page, through the session with the real settle.
if(TARGET pelm_editor)
  pelm_bench(tools SOURCES tools_bench.cpp DEPS pelm_editor)
endif()
