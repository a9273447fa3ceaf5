# Edit commands: field edits, creation, deletion, outermost ids and selection through the command
# set's mutate (settling left out), and the canvas space geometry they share.
if(TARGET pelm_editor)
  pelm_bench(command SOURCES command_bench.cpp DEPS pelm_editor)
endif()
