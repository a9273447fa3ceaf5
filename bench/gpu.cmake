# The GPU interface against the same command streams written directly against Vulkan, in the same
# run on the same device (the software driver unless PELM_GPU_ADAPTER names another).
if(TARGET pelm_gpu)
  pelm_bench(gpu SOURCES gpu_bench.cpp DEPS pelm_gpu)
  pelm_add_shaders(gpu_bench NAMESPACE pelm::gpu::bench_shaders
    SHADER quad_vert ${CMAKE_CURRENT_LIST_DIR}/gpu_shaders/quad.vert
    SHADER color_frag ${CMAKE_CURRENT_LIST_DIR}/gpu_shaders/color.frag
    SHADER sample_frag ${CMAKE_CURRENT_LIST_DIR}/gpu_shaders/sample.frag)
endif()
