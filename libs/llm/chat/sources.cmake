list(APPEND LLM_SOURCES
  chat/message.cpp
  chat/message_json.cpp
  chat/request.cpp
  chat/shared_text.cpp
  chat/stop_reason.cpp
  chat/tool_input.cpp
  chat/turn_builder.cpp)
list(APPEND LLM_TESTS
  chat/message_test.cpp
  chat/message_json_test.cpp
  chat/turn_builder_test.cpp
  chat/turn_builder_model_test.cpp)
