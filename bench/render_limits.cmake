# The CPU renderer on pages built to reach its limits: a boolean exclude of 2,000 circles stacked on
# a repeating lattice (exactly, and with each repeat moved by 1e-9), and 59 nested frames each with
# an element blur under the working budget.
if(TARGET pelm_render_soft)
  pelm_bench(render_limits SOURCES render_limits_bench.cpp DEPS pelm_render_soft)
endif()
