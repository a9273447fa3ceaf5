# Affine helpers shared by the exporters.
set(EXPORT_MATRIX_SOURCES
  matrix/matrix.cpp)
