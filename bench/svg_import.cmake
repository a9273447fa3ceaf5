# The SVG import end to end (a generated 5 MB drawing with the time of each stage, and a small
# duotone icon), the even-odd cut and the containment of the shape conversion, and SVG
# recognition.
if(TARGET pelm_editor)
  pelm_bench(svg_import SOURCES svg_import_bench.cpp DEPS pelm_editor)
endif()
