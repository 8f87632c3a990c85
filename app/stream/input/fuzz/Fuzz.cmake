# The fuzz target over the text the stream sends as keys: soft-keyboard edits and key-command
# inputs from any bytes.
farview_fuzz_target(stream_input SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeyTextFuzzer.cpp
  DEPS farview_app CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus)
