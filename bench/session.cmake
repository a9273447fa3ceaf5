# Editing session core: scene index, refresh and placement, tree surgery, state comparisons, the
# undo journal, selection hit testing and id minting.
if(TARGET pelm_editor)
  pelm_bench(session SOURCES session_bench.cpp DEPS pelm_editor)
endif()
