# The SVG writer: markup primitives, the document and its element walk, bounds, masks and
# boolean operands, fills, shapes and images.
set(EXPORT_SVG_SOURCES
  svg/bounds.cpp
  svg/fx.cpp
  svg/geometry.cpp
  svg/gradient.cpp
  svg/paint.cpp
  svg/stroke.cpp
  svg/text.cpp
  svg/text_fx.cpp
  svg/writer.cpp
  svg/xml.cpp)
set(EXPORT_SVG_TESTS
  svg/bounds_test.cpp
  svg/fx_test.cpp
  svg/gradient_test.cpp
  svg/image_test.cpp
  svg/property_test.cpp
  svg/readback_test.cpp
  svg/stroke_test.cpp
  svg/text_test.cpp
  svg/text_fx_test.cpp
  svg/xml_test.cpp
  ${PROJECT_SOURCE_DIR}/bench/fixtures/page_gen.cpp
  svg/writer_test.cpp)
