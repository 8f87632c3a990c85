# The fuzz target over the text the stream sends as keys: soft-keyboard edits and key-command
# inputs from any bytes. Built from the few sources it needs, so that the libFuzzer build does
# not have to build the whole app.
set(stream_input_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(stream_input_app_dir ${stream_input_fuzz_dir}/../../.. ABSOLUTE)
farview_fuzz_target(stream_input
  SOURCES ${stream_input_fuzz_dir}/KeyTextFuzzer.cpp
          ${stream_input_app_dir}/stream/input/KeyboardSupport.cpp
          ${stream_input_app_dir}/stream/session/TransportLibrary.cpp
  DEPS farview_base ferrolink_interface ${CMAKE_DL_LIBS}
  CORPUS ${stream_input_fuzz_dir}/corpus)
foreach(target stream_input_fuzz_replay stream_input_fuzzer)
  if(TARGET ${target})
    target_include_directories(${target} PRIVATE ${stream_input_app_dir})
  endif()
endforeach()
