# Geometry commands, pins, move targets, the moving preview and hit testing on generated pages,
# through the session with the real settle.
if(TARGET pelm_editor)
  pelm_bench(geometry SOURCES geometry_bench.cpp DEPS pelm_editor)
endif()
