# The fuzz target over the path-string parser. It builds the parser's one source file itself, so
# the libFuzzer build compiles only that and the drawing library.
set(ANDROID_PATH_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
farview_fuzz_target(android_path
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AndroidPathFuzzer.cpp ${ANDROID_PATH_DIR}/AndroidPath.cpp
  DEPS farview_gfx CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus MAX_LEN 512)
foreach(target android_path_fuzz_replay android_path_fuzzer)
  if(TARGET ${target})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/app)
  endif()
endforeach()

# The fuzz target over the text the stream sends as keys: soft-keyboard edits and key-command
# inputs from any bytes.
farview_fuzz_target(stream_input SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeyTextFuzzer.cpp
  DEPS farview_app CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus-keytext)
