# Design-system commands through the session driver: creating a token, value edits on the
# in-place and the general road, renaming a widely bound token and its undo, and deleting a token
# while counting the uses on other pages.
if(TARGET pelm_editor)
  pelm_bench(ds_commands SOURCES ds_commands_bench.cpp DEPS pelm_editor)
endif()
