if(TARGET pelm_agent)
  pelm_bench(agent SOURCES agent_bench.cpp DEPS pelm_agent)
endif()
