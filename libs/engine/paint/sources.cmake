# Paints prepared for the GPU: the parameter reader, shader fills, filters, glass panes,
# gradient tables and fills, and the half floats they share with lens maps.
set(ENGINE_PAINT_SOURCES
  paint/args.cpp
  paint/color.cpp
  paint/filters.cpp
  paint/glass.cpp
  paint/gradients.cpp
  paint/half.cpp
  paint/shaders.cpp)
set(ENGINE_PAINT_TESTS
  paint/args_test.cpp
  paint/filters_test.cpp
  paint/glass_test.cpp
  paint/gradients_test.cpp
  paint/half_test.cpp
  paint/hostile_test.cpp
  paint/shaders_test.cpp)
