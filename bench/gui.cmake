# The UI framework: rebuild, layout and display list of a generated 2,000-element panel, a frame
# with nothing notified, hit tests, state lookups and the reference render at scale 2; and the
# interaction layer (event routing, key resolution, lists, timers and tasks).
if(TARGET pelm_gui)
  pelm_bench(gui SOURCES gui_bench.cpp DEPS pelm_gui)
  pelm_bench(gui_interaction SOURCES gui_interaction_bench.cpp DEPS pelm_gui)
endif()
# The desktop run loop's idle cost and wake-up latency under the test X server, and the damage
# of a selection highlight beside the panel.
if(TARGET pelm_gui AND TARGET pelm_platform)
  pelm_bench(gui_desktop SOURCES gui_desktop_bench.cpp
    ${PROJECT_SOURCE_DIR}/libs/platform/testing/test_x_server.cpp DEPS pelm_gui pelm_platform)
endif()
