if(TARGET pelm_llm)
  pelm_bench(llm SOURCES llm_bench.cpp DEPS pelm_llm pelm_llm_testing)
endif()
