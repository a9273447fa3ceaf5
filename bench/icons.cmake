# The icon library over the six embedded packs, and the image import against libjpeg-turbo and
# OpenSSL in the same run (TurboJPEG comes in through the media test fixtures, which also make
# the images), and placing imported content and icon layers on a generated page.
if(TARGET pelm_icon_packs)
  pelm_bench(icons SOURCES icons_bench.cpp DEPS pelm_icon_packs)
endif()
if(TARGET pelm_editor AND TARGET pelm_media_testing)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  pelm_bench(import SOURCES import_bench.cpp DEPS pelm_editor pelm_icon_packs pelm_media_testing
    OpenSSL::Crypto)
endif()
