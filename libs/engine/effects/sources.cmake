# Outer-effect and inner-effect records of an element's effects, and effect families.
set(ENGINE_EFFECTS_SOURCES effects/effects.cpp)
set(ENGINE_EFFECTS_TESTS effects/effects_test.cpp)
