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
  delta/hostile_test.cpp)
