# Design tokens of a session: token lists and the panel, the restamping snapshot and refresh,
# token users, value edits, new tokens, the in-place literal change and loading a Styles folder.
if(TARGET pelm_editor)
  pelm_bench(ds_tokens SOURCES ds_tokens_bench.cpp DEPS pelm_editor)
endif()
