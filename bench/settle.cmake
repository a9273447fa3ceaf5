# Settling after edits: commands, undo, deletions and reorders settled incrementally on a
# generated 100,000-element page, the full road, and fitting after a deep drag.
if(TARGET pelm_editor)
  pelm_bench(settle SOURCES settle_bench.cpp DEPS pelm_editor)
endif()
