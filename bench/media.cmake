# Image decoding, colour conversion and mip levels, timed against libpng and TurboJPEG in the same
# run (TurboJPEG and lcms2 come in through the media test fixtures, which also make the images).
if(TARGET pelm_media)
  pelm_bench(media SOURCES media_bench.cpp DEPS pelm_media pelm_media_testing)
endif()
