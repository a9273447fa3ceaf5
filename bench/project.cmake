# Project files: the design file container, the manifest, reading a design file's pages, the file
# tree listing and the canvas walk.
if(TARGET pelm_editor)
  pelm_bench(project SOURCES project_bench.cpp DEPS pelm_editor)
endif()
