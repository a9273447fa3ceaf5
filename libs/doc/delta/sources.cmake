# Scene deltas: the wire encoding and its decoders, element payloads, render deltas and the
# stream decoder, the scene diff and the appearance comparison.
list(APPEND DOC_SOURCES
  delta/wire.cpp
  delta/error.cpp
  delta/reader.cpp
  delta/internal/utf8.cpp
  delta/decode.cpp
  delta/matrix.cpp
  delta/payload.cpp
  delta/payload_encode.cpp
  delta/payload_decode.cpp
  delta/delta.cpp
  delta/slots.cpp
  delta/appearance.cpp
  delta/diff.cpp)
list(APPEND DOC_TESTS
  delta/wire_test.cpp)
list(APPEND DOC_TESTS
  delta/decode_test.cpp
  delta/encodings_test.cpp
  delta/payload_test.cpp
  delta/delta_test.cpp)
list(APPEND DOC_TESTS
  delta/diff_test.cpp
  delta/appearance_test.cpp
  delta/roundtrip_test.cpp
  delta/roundtrip_paint_test.cpp
  delta/roundtrip_shape_test.cpp
  delta/roundtrip_element_test.cpp
  delta/hostile_test.cpp)

# The libFuzzer target for the stream decoder (clang only, never part of the normal build). It
# compiles what it needs itself, so the rest of the library need not build with clang.
if(PELM_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(delta_decode_fuzz delta/decode_fuzz.cpp delta/testing/stream.cpp delta/wire.cpp
    delta/error.cpp delta/reader.cpp delta/internal/utf8.cpp delta/decode.cpp delta/matrix.cpp
    delta/payload.cpp delta/payload_encode.cpp delta/payload_decode.cpp delta/delta.cpp
    model/auto_layout.cpp model/color.cpp model/document.cpp model/element.cpp model/id.cpp
    model/names.cpp model/record.cpp)
  target_include_directories(delta_decode_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/libs)
  target_link_libraries(delta_decode_fuzz PRIVATE pelm_base)
  target_compile_options(delta_decode_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(delta_decode_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  # libstdc++ 12 offers std::expected only when the compiler reports C++20 concepts in full,
  # which clang before 19 implements but does not announce.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    target_compile_options(delta_decode_fuzz PRIVATE -Wno-builtin-macro-redefined -U__cpp_concepts
                                                     -D__cpp_concepts=202002L)
  endif()
endif()
