# Field commands and token binding: typed field text across large selections and on a large page,
# and applying a token to many elements through the session driver.
if(TARGET pelm_editor)
  pelm_bench(fields SOURCES fields_bench.cpp DEPS pelm_editor)
endif()
