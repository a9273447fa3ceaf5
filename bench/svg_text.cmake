# SVG export of text: a 5,000-glyph text element as live text and as glyph outlines (outline
# cache warm), the character map of a 100,000-character text, 40 colour emoji rasterised and
# PNG-encoded, and the mixed 100-element page with its fonts embedded.
if(TARGET pelm_export)
  pelm_bench(svg_text SOURCES svg_text_bench.cpp DEPS pelm_export pelm_doc)
endif()
