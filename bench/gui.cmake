# The UI framework: rebuild, layout and display list of a generated 2,000-element panel, a frame
# with nothing notified, hit tests, state lookups and the reference render at scale 2; and the
# interaction layer (event routing, key resolution, lists, timers and tasks).
if(TARGET pelm_gui)
  pelm_bench(gui SOURCES gui_bench.cpp DEPS pelm_gui)
  pelm_bench(gui_interaction SOURCES gui_interaction_bench.cpp DEPS pelm_gui)
endif()
