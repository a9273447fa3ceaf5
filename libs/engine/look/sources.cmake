# Element looks: analytic primitives of box-like elements, with their paints, backdrop reach and
# layer counts.
set(ENGINE_LOOK_SOURCES
  look/look.cpp)
set(ENGINE_LOOK_TESTS
  look/look_test.cpp)
