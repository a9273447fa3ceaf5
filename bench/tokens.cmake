# Design-system scopes of layers: the scope of one deep layer, and the scopes of many layers at
# once as the inspector asks for them.
if(TARGET pelm_editor)
  pelm_bench(tokens SOURCES tokens_bench.cpp DEPS pelm_editor)
endif()
