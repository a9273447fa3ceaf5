# The image cache: reference resolution (with confinement to one folder), safe whole-file reads and
# the per-design cache of decoded, colour-converted images.
list(APPEND MEDIA_SOURCES cache/resolve.cpp cache/read.cpp cache/image_cache.cpp)
list(APPEND MEDIA_TESTS cache/resolve_test.cpp cache/image_cache_test.cpp)
