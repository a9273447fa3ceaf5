# The UI framework: rebuild, layout and display list of a generated 2,000-element panel, a frame
# with nothing notified, hit tests, state lookups and the reference render at scale 2.
if(TARGET pelm_gui)
  pelm_bench(gui SOURCES gui_bench.cpp DEPS pelm_gui)
endif()
