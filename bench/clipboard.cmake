# The clipboard on a generated 100,000-element page: copy against a plain print of the same
# roots, paste through the command driver against a plain parse of its text, undoing a paste,
# paste to replace, and bringing images in against cp.
if(TARGET pelm_editor)
  pelm_bench(clipboard SOURCES clipboard_bench.cpp DEPS pelm_editor)
endif()
