# Heap use of parsed pages: the peak while reading a page of a million minimal rows, and the heap
# blocks and bytes per element of the generated 100,000-element page.
if(TARGET pelm_doc)
  pelm_bench(page_memory SOURCES page_memory_bench.cpp DEPS pelm_doc)
endif()
