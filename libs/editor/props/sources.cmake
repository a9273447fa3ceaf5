# Property paths and values: the address and value of every editable property, its labels and
# metadata, and the one check every number written to a property passes; reading and writing
# properties, paint parameters and the colour models of the colour picker.
list(APPEND EDITOR_SOURCES
  props/path.cpp
  props/value.cpp
  props/check.cpp
  props/read.cpp
  props/write.cpp
  props/write_paint.cpp
  props/paint_params.cpp
  props/color_models.cpp
  props/stacks.cpp
  props/design_systems.cpp
  props/scope.cpp
  props/bind.cpp
  props/slots.cpp
  props/token_list.cpp
  props/token_query.cpp
  props/token_reach.cpp
  props/token_edit.cpp
  props/token_name.cpp)
list(APPEND EDITOR_TESTS
  props/path_test.cpp
  props/paint_params_test.cpp
  props/color_models_test.cpp
  props/read_test.cpp
  props/write_test.cpp
  props/normal_form_test.cpp
  props/stacks_test.cpp
  props/design_systems_test.cpp
  props/scope_test.cpp
  props/bind_test.cpp
  props/slots_test.cpp
  props/token_list_test.cpp
  props/token_query_test.cpp
  props/token_edit_test.cpp
  props/token_name_test.cpp)
# The SetProps command, which writes triples through this model (it lives with the commands).
list(APPEND EDITOR_SOURCES command/set_props.cpp)
list(APPEND EDITOR_TESTS command/set_props_test.cpp command/hostile_props_test.cpp)
