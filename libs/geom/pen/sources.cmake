# The pen: presses, handle drags, closing and continuing chains, and the pen's overlay.
list(APPEND GEOM_SOURCES
  pen/pen.cpp)
list(APPEND GEOM_TESTS
  pen/pen_test.cpp)
