# Number field expressions: a typical field text and 1 MB hostile texts.
if(TARGET pelm_editor)
  pelm_bench(expr SOURCES expr_bench.cpp DEPS pelm_editor)
endif()
